// The read side's commands reached from the page of the real program: a store filled by the
// real sync from a private Dovecot (convs/read_store.h) is the program's store, and every
// command answers through window.tovrel.invoke exactly what the back end answers in-process,
// in the same key order, and refuses its bad arguments with the dispatcher's texts. Last, an
// archive and its undo through the page bring the store back.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>

#include "commands/get_counts.h"
#include "commands/get_folders.h"
#include "commands/get_thread.h"
#include "commands/list_conversations.h"
#include "convs/read_store.h"
#include "harness/page_calls.h"
#include "harness/page_suite.h"
#include "harness/temp_dir.h"

namespace tovrel {
namespace {

using testing::invoke_js;
using testing::invoke_text;
using testing::Outcome;

// One program and one store serve the whole suite, so the tests see each other's changes. The
// fixed totals below hold in any order only because the test that archives also undoes it.
class ReadPage : public testing::PageSuite<ReadPage> {
 protected:
  static inline testing::ReadStore* store = nullptr;

  // The store is filled in the suite's home before the program starts on it. If filling fails, the
  // program is not started and the suite is told why.
  static void SetUpTestSuite() {
    store = new testing::ReadStore(make_home().data_dir());
    if (store->ok())
      start({.window = std::nullopt});
    else
      fail_start("the store was not filled");
  }
  // The suite is ended first, while the store its program works on still exists. The pointer is
  // cleared so that nothing keeps a dangling one.
  static void TearDownTestSuite() {
    end_suite();
    delete store;
    store = nullptr;
  }

  // The test's own in-process handle on the store, used both to compute the expected answers and
  // to look at rows without going through the page.
  db::DbHandle& reader() { return *store->state().db_reader; }

  // The conversation's rows as the program's store holds them.
  std::vector<std::string> rows_of(const std::string& thread) {
    // The guard is declared before the statement, so the statement is destroyed first and the
    // connection stays locked for as long as it is in use.
    auto g = db::lock_db_reader(reader());
    auto st = g->prepare("SELECT id,folder,role,uid,seen,flagged FROM messages WHERE thread_id=?1 ORDER BY id");
    std::vector<std::string> out;
    // A failed prepare gives an empty list, and a failed step ends the list just like the last row
    // does.
    if (!st) return out;
    st->bind(1, thread);
    while (st->step().value_or(false)) {
      std::string line;
      // Each row becomes one text with a bar after each field, and a null is spelled out so that
      // it differs from an empty text. A message without a uid may read
      // "12|Archive|archive|NULL|1|0|".
      for (int i = 0; i < 6; ++i) line += (st->column_is_null(i) ? "NULL" : st->column_text(i)) + "|";
      out.push_back(line);
    }
    return out;
  }
  // The page's answer as JSON text equals the back end's own answer.
  void expect_same(const std::string& command, const std::string& args, const Result<JsonText>& want) {
    // The expected answer has to be a success itself. A failed ASSERT leaves only this helper, so
    // the calling test goes on with its next command.
    ASSERT_TRUE(want) << error_text(want.error());
    Outcome got = invoke_text(*wd, command, args);
    ASSERT_TRUE(got.ok) << command << " " << args << ": " << got;
    // Compared as raw text, because parsed JSON objects would compare equal even with their keys
    // in another order.
    EXPECT_EQ(got.value.get<std::string>(), want->text) << command << " " << args;
  }
  // The page's call is refused with exactly `text`, or with a text beginning with it.
  void expect_refused(const std::string& command, const std::string& args, const std::string& text, bool whole = true) {
    Outcome got = invoke_js(*wd, command, args);
    ASSERT_FALSE(got.ok) << command << " " << args << ": " << got;
    // With `whole` false the text must also go on past the given beginning, so a message that
    // stops after the colon, with no reason, fails.
    if (whole)
      EXPECT_EQ(got.error, text) << command << " " << args;
    else
      EXPECT_TRUE(got.error.starts_with(text) && got.error.size() > text.size()) << got;
  }
};

TEST_F(ReadPage, ListConversations) {
  expect_same("list_conversations", "{view: 'inbox', query: ''}",
              commands::list_conversations(reader(), "inbox", std::nullopt, "", std::nullopt));
  expect_same("list_conversations", "{view: 'sent', account: 1, query: '', limit: 2}",
              commands::list_conversations(reader(), "sent", 1, "", 2));
  // An explicit null has to mean the same as a key left out: both sides are compared with
  // `std::nullopt`.
  expect_same("list_conversations", "{view: 'done', account: null, query: '', limit: null}",
              commands::list_conversations(reader(), "done", std::nullopt, "", std::nullopt));
  expect_same("list_conversations", "{view: 'inbox', query: 'from:kim in:trash', limit: 1}",
              commands::list_conversations(reader(), "inbox", std::nullopt, "from:kim in:trash", 1));
  expect_same("list_conversations", "{view: 'f:1:Work', query: ''}",
              commands::list_conversations(reader(), "f:1:Work", std::nullopt, "", std::nullopt));
  expect_same("list_conversations", "{view: 'drafts', query: 'is:unread'}",
              commands::list_conversations(reader(), "drafts", std::nullopt, "is:unread", std::nullopt));
  // Agreement with the back end would not notice both sides being wrong alike, so one answer is
  // also held against fixed values from the filled store.
  Outcome inbox = invoke_js(*wd, "list_conversations", "{view: 'inbox', query: ''}");
  ASSERT_TRUE(inbox.ok) << inbox;
  EXPECT_EQ(inbox.value["total"], 7);
  EXPECT_EQ(inbox.value["convs"][0]["subject"], "Woken");

  expect_refused("list_conversations", "{view: 'inbox', query: '', limit: -1}",
                 "invalid args `limit` for command `list_conversations`: ", false);
  expect_refused("list_conversations", "{view: 'inbox', query: '', limit: 2.5}",
                 "invalid args `limit` for command `list_conversations`: ", false);
  expect_refused("list_conversations", "{view: 'inbox'}",
                 "invalid args `query` for command `list_conversations`: command list_conversations missing "
                 "required key query");
  expect_refused("list_conversations", "{query: ''}",
                 "invalid args `view` for command `list_conversations`: command list_conversations missing "
                 "required key view");
  // A number given as text is refused, not converted.
  expect_refused("list_conversations", "{view: 'inbox', query: '', account: '1'}",
                 "invalid args `account` for command `list_conversations`: ", false);
}

TEST_F(ReadPage, GetCounts) {
  expect_same("get_counts", "{}", commands::get_counts(reader(), std::nullopt));
  expect_same("get_counts", "{account: 2}", commands::get_counts(reader(), 2));
  expect_same("get_counts", "{account: null}", commands::get_counts(reader(), std::nullopt));
  Outcome counts = invoke_js(*wd, "get_counts", "{account: 1}");
  ASSERT_TRUE(counts.ok) << counts;
  // The folder counts are those of account 1, but `unread` is keyed by account id as text and
  // still lists account 2.
  EXPECT_EQ(counts.value, (nlohmann::json{{"inbox", 5},
                                          {"pinned", 2},
                                          {"snoozed", 1},
                                          {"done", 0},
                                          {"drafts", 2},
                                          {"sent", 0},
                                          {"spam", 2},
                                          {"unread", {{"1", 3}, {"2", 1}}}}));
  expect_refused("get_counts", "{account: 'all'}", "invalid args `account` for command `get_counts`: ", false);
  expect_refused("get_counts", "{account: 0.5}", "invalid args `account` for command `get_counts`: ", false);
}

TEST_F(ReadPage, GetThread) {
  const std::string plan = store->conv("Plan");
  expect_same("get_thread", "{conv: '" + plan + "'}", commands::get_thread(reader(), plan));
  const std::string report = store->conv("Starred report");
  expect_same("get_thread", "{conv: '" + report + "'}", commands::get_thread(reader(), report));
  Outcome thread = invoke_js(*wd, "get_thread", "{conv: '" + plan + "'}");
  ASSERT_TRUE(thread.ok) << thread;
  EXPECT_EQ(thread.value["messages"].size(), 4u);
  // The draft comes as a pair of a number and its text, not as an object.
  EXPECT_EQ(thread.value["draft"], nlohmann::json::array({1, "my draft reply text"}));

  expect_refused("get_thread", "{}",
                 "invalid args `conv` for command `get_thread`: command get_thread missing required key conv");
  expect_refused("get_thread", "{conv: 5}", "invalid args `conv` for command `get_thread`: ", false);
  // Both ids are strings and so pass the argument check; the command refuses them itself, without
  // the "invalid args" beginning. In "d:1" the part before the colon is not a number, while "77:x"
  // gets past that and names an account the store does not have.
  expect_refused("get_thread", "{conv: 'd:1'}", "invalid digit found in string");
  expect_refused("get_thread", "{conv: '77:x'}", "account not found");
}

TEST_F(ReadPage, GetFolders) {
  expect_same("get_folders", "{account: 1}", commands::get_folders(reader(), 1));
  Outcome folders = invoke_js(*wd, "get_folders", "{account: 1}");
  ASSERT_TRUE(folders.ok) << folders;
  ASSERT_EQ(folders.value.size(), 3u);
  // `name` keeps the server's spelling in IMAP's modified UTF-7, where "&AOk-" encodes the single
  // character é (U+00E9), and `display` is the decoded form.
  EXPECT_EQ(folders.value[0], (nlohmann::json{{"name", "Caf&AOk-"}, {"display", "Café"}, {"depth", 0}, {"unread", 1}}));
  // An unknown account gives an empty list here, whereas `get_thread` refuses one.
  EXPECT_EQ(invoke_js(*wd, "get_folders", "{account: 99}").value, nlohmann::json::array());
  expect_refused("get_folders", "{}",
                 "invalid args `account` for command `get_folders`: command get_folders missing required key account");
  expect_refused("get_folders", "{account: 1.5}", "invalid args `account` for command `get_folders`: ", false);
  // Unlike in `get_counts`, null does not stand for all accounts: this command needs a number.
  expect_refused("get_folders", "{account: null}", "invalid args `account` for command `get_folders`: ", false);
}

TEST_F(ReadPage, ArchiveThenUndo) {
  const std::string plan = store->conv("Plan");
  // A conversation id is an account, a colon and the thread, and the rows are stored under the
  // part after the first colon.
  const std::string thread = plan.substr(plan.find(':') + 1);
  const auto before = rows_of(thread);
  // The answer is the batch id, which is the only thing `undo` needs to find what this call
  // changed.
  Outcome batch = invoke_js(*wd, "act", "{convs: ['" + plan + "'], action: 'done', until: null, label: null}");
  ASSERT_TRUE(batch.ok) << batch;
  ASSERT_TRUE(batch.value.is_string());
  EXPECT_TRUE(batch.value.get<std::string>().starts_with("b"));
  const auto archived = rows_of(thread);
  EXPECT_NE(archived, before);
  // Archiving leaves at least one row with the archive role and no uid, the third and fourth
  // fields of the row text.
  EXPECT_TRUE(std::ranges::any_of(archived,
                                  [](const std::string& r) { return r.find("|archive|NULL|") != std::string::npos; }));
  Outcome undone = invoke_js(*wd, "undo", "{batch: '" + batch.value.get<std::string>() + "'}");
  ASSERT_TRUE(undone.ok) << undone;
  EXPECT_TRUE(undone.value.is_null());
  // Whole rows are compared, so the undo must restore the ids, folders, uids and flags, not merely
  // the role.
  EXPECT_EQ(rows_of(thread), before);
  // "archive" is the name of a role, not of an action; the action that archives is "done".
  Outcome bad = invoke_js(*wd, "act", "{convs: ['" + plan + "'], action: 'archive', until: null, label: null}");
  ASSERT_FALSE(bad.ok);
  EXPECT_EQ(bad.error, "unknown action archive");
}

}  // namespace
}  // namespace tovrel
