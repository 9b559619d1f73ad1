// A conversation action and its undo from the page of the real program, through
// window.tovrel.invoke, over a store filled by the real sync from a private Dovecot
// (convs/read_store.h) that is the program's store.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>

#include "convs/read_store.h"
#include "harness/page_calls.h"
#include "harness/temp_dir.h"

namespace tovrel {
namespace {

using testing::invoke_js;
using testing::invoke_text;
using testing::Outcome;

// One store and one running program serve the whole suite, since filling the store needs a sync
// and the program needs a start. A test therefore has to leave the conversations it touches as it
// found them, or later tests would start from different rows.
class ActPage : public ::testing::Test {
 protected:
  static inline testing::TempDir* home = nullptr;
  static inline testing::ReadStore* store = nullptr;
  static inline std::unique_ptr<testing::WebDriver> wd;
  static inline std::string start_failure;

  static void SetUpTestSuite() {
    home = new testing::TempDir();
    // The store is filled before the program starts, in the data folder below the same home
    // directory that start_program receives, so both work on one database.
    store = new testing::ReadStore(home->path() / "data" / "com.tovrel.app");
    if (store->ok()) wd = testing::start_program(TOVREL_BINARY, home->path(), start_failure);
    else start_failure = "the store was not filled";
  }
  static void TearDownTestSuite() {
    // The driver goes first, then the store, and the directory that holds the database files last,
    // so neither is left working in a removed folder.
    wd.reset();
    delete store;
    delete home;
  }
  void SetUp() override { ASSERT_TRUE(wd) << start_failure; }

  db::DbHandle& reader() { return *store->state().db_reader; }

  // The conversation's rows as the program's store holds them.
  std::vector<std::string> rows_of(const std::string& thread) {
    auto g = db::lock_db_reader(reader());
    auto st = g->prepare("SELECT id,folder,role,uid,seen,flagged FROM messages WHERE thread_id=?1 ORDER BY id");
    std::vector<std::string> out;
    if (!st) return out;
    st->bind(1, thread);
    // An error ends the loop just as the last row does, so a failed read gives a short or empty
    // list instead of an error.
    while (st->step().value_or(false)) {
      std::string line;
      // Each column is closed by a bar and a null is spelled out, so a row may read
      // 12|Archive|archive|NULL|1|0| and a search for a role followed by a null uid can match it.
      for (int i = 0; i < 6; ++i) line += (st->column_is_null(i) ? "NULL" : st->column_text(i)) + "|";
      out.push_back(line);
    }
    return out;
  }
};

TEST_F(ActPage, ArchiveThenUndo) {
  const std::string plan = store->conv("Plan");
  // A conversation id is the account and the thread joined by a colon: 1:abc gives abc.
  const std::string thread = plan.substr(plan.find(':') + 1);
  const auto before = rows_of(thread);
  Outcome batch = invoke_js(*wd, "act", "{convs: ['" + plan + "'], action: 'done', until: null, label: null}");
  ASSERT_TRUE(batch.ok) << batch;
  ASSERT_TRUE(batch.value.is_string());
  EXPECT_TRUE(batch.value.get<std::string>().starts_with("b"));
  const auto archived = rows_of(thread);
  EXPECT_NE(archived, before);
  // The archived copy has no server UID yet, hence NULL right after the role.
  EXPECT_TRUE(std::ranges::any_of(archived, [](const std::string& r) { return r.find("|archive|NULL|") != std::string::npos; }));
  Outcome undone = invoke_js(*wd, "undo", "{batch: '" + batch.value.get<std::string>() + "'}");
  ASSERT_TRUE(undone.ok) << undone;
  EXPECT_TRUE(undone.value.is_null());
  // The rows include id and uid, so undo has to restore those too, not just the folder.
  EXPECT_EQ(rows_of(thread), before);
  // The action is called done although the role it moves to is archive; the page receives the
  // refusal's text unchanged.
  Outcome bad = invoke_js(*wd, "act", "{convs: ['" + plan + "'], action: 'archive', until: null, label: null}");
  ASSERT_FALSE(bad.ok);
  EXPECT_EQ(bad.error, "unknown action archive");
}

}  // namespace
}  // namespace tovrel
