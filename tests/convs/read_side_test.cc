// The read side over a store filled by the real sync from a private Dovecot (read_store.h):
// every view of the conversation list with its totals and exact flags, the optimised views
// against reading every summary, both summary sources, the rows, counts, thread view and
// folder list, and the JSON key order of every answer.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>

#include "commands/get_counts.h"
#include "commands/get_folders.h"
#include "commands/get_thread.h"
#include "commands/json_shapes.h"
#include "commands/list_conversations.h"
#include "convs/conv_id.h"
#include "convs/conv_list.h"
#include "convs/conv_queries.h"
#include "convs/folder_list.h"
#include "convs/random_store.h"
#include "convs/read_store.h"
#include "convs/thread_view.h"
#include "convs/view_counts.h"
#include "convs/view_rules.h"
#include "db/body_codec.h"
#include "db/conv_map.h"
#include "db/drafts.h"
#include "db/folders.h"
#include "db/messages.h"
#include "drafts/draft.h"
#include "harness/log_capture.h"
#include "harness/temp_dir.h"
#include "harness/test_state.h"
#include "lib/clock.h"

namespace tovrel::convs {
namespace {

using nlohmann::ordered_json;

}  // namespace

// GoogleTest finds PrintTo by argument-dependent lookup, which does not look into unnamed
// namespaces. That is why this function stands between the two unnamed blocks; inside one of them,
// a failed comparison of ViewCounts would no longer print as JSON.
void PrintTo(const ViewCounts& c, std::ostream* out) { *out << commands::view_counts_json(c).dump(); }

namespace {

// The three overloads give the generic `dump` lambda in the store failure test one name for every
// answer type. A new answer type tested there needs its own overload.
ordered_json encode(const ConvList& list) { return commands::conv_list_json(list); }
ordered_json encode(const ViewCounts& counts) { return commands::view_counts_json(counts); }
ordered_json encode(const std::vector<FolderEntry>& folders) { return commands::folder_list_json(folders); }

// A command's answer text read back as a tree.
Result<ordered_json> tree_of(Result<JsonText> answer) {
  if (!answer) return std::unexpected(std::move(answer).error());
  // ordered_json keeps members in the order they were written, so keys_of can check that order.
  // Parsing into the plain json type would sort the keys and make every order check meaningless.
  return ordered_json::parse(answer->text);
}

std::vector<std::string> keys_of(const ordered_json& object) {
  std::vector<std::string> out;
  for (const auto& [k, v] : object.items()) out.push_back(k);
  return out;
}

// The list worked out the slow, plain way, to hold the optimised views against: every
// candidate summary read, filtered, stably sorted by sort time, `total` counted from all
// that pass.
struct Reference {
  // `ids` holds at most `limit` entries, while `total` counts everything that passed the filter,
  // so the two differ as soon as the limit cuts the list.
  std::vector<std::string> ids;
  std::int64_t total = 0;
};

// The candidates that pass the filter, stably sorted by sort time: the first `limit` ids and
// how many pass in all.
Reference passing_in_order(const std::vector<db::ThreadSum>& candidates, const ThreadFilter& filter,
                           std::uint64_t limit) {
  std::vector<db::ThreadSum> kept;
  for (const auto& t : candidates)
    if (thread_matches_query(filter, t)) kept.push_back(t);
  // Only the sort time is compared, newest first. Conversations with equal times keep the order in
  // which the candidates came from the store, so the optimised views must break ties in that same
  // order to agree.
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.sort_time > b.sort_time; });
  Reference r;
  r.total = static_cast<std::int64_t>(kept.size());
  // Both bounds are needed: with 7 kept and a limit of 2 the loop gives 2 ids and a total of 7,
  // with a limit of 0 no ids and still 7, and with a limit of 100 it ends at the last one kept.
  for (std::size_t i = 0; i < kept.size() && i < limit; ++i)
    r.ids.push_back(make_conv_id(kept[i].account_id, kept[i].thread_id));
  return r;
}

Reference reference_list(db::Connection& conn, std::string_view view, std::optional<std::int64_t> account,
                         std::string_view query_text, std::uint64_t limit, std::int64_t now) {
  // Failures in these helpers are not handled: value() throws on an error, which GoogleTest
  // reports as a failed test, so a broken reference can never pass for an empty one.
  const auto accounts = db::list_accounts(conn).value();
  const SearchQuery q = parse_search_query(query_text);
  // The condition only narrows which summaries are read; thread_matches_query makes the decision
  // afterwards. A condition may therefore be too wide but never too narrow. "inbox" and "snoozed"
  // share kInbox and are told apart by the filter, and a view without a branch here, such as
  // "elsewhere", reads every summary.
  db::ThreadCondition condition = db::ThreadCondition::kNone;
  if (view == "inbox" || view == "snoozed")
    condition = db::ThreadCondition::kInbox;
  else if (view == "trash")
    condition = db::ThreadCondition::kTrash;
  else if (view == "pinned")
    condition = db::ThreadCondition::kFlagged;
  else if (view == "spam")
    condition = db::ThreadCondition::kJunk;
  auto candidates = query_threads(conn, accounts, ThreadQuery{.account = account, .condition = condition}, now).value();
  // The last argument is false because none of the views compared here is a folder;
  // aggregate_search sets it for views that start with "f:".
  const ThreadFilter filter = make_filter(q, view, false);
  return passing_in_order(candidates, filter, limit);
}

// Both summary sources and the cheaper views must agree with reading everything, on `conn`.
void expect_sources_and_views_agree(db::Connection& conn, const std::string& thread_id, std::int64_t now) {
  using C = db::ThreadCondition;
  // Every condition is crossed with no account, account 1 and account 2, each with and without a
  // thread, so the two sources must also agree where the account and the thread do not belong
  // together and nothing is found.
  for (C condition : {C::kNone, C::kInbox, C::kJunk, C::kSent, C::kTrash, C::kFlagged, C::kHot}) {
    for (std::optional<std::int64_t> account :
         {std::optional<std::int64_t>(), std::optional<std::int64_t>(1), std::optional<std::int64_t>(2)}) {
      for (std::optional<std::string> thread : {std::optional<std::string>(), std::optional<std::string>(thread_id)}) {
        const db::ThreadSelection sel{.account = account, .condition = condition, .thread_id = thread};
        // Both sources get the same `now`. Snoozes are judged against it, so reading the clock
        // twice could make them differ at the second a snooze ends.
        auto table = db::select_threads(conn, sel, now);
        auto aggregate = db::select_threads_aggregate(conn, sel, now);
        ASSERT_TRUE(table && aggregate);
        SCOPED_TRACE(fmt::format("condition {} account {} thread {}", static_cast<int>(condition), account.value_or(0),
                                 thread.value_or("-")));
        EXPECT_EQ(*table, *aggregate);
        // Two empty lists are equal too, so the comparison alone could pass without testing
        // anything. With neither account nor thread given, each condition must find something, and
        // a store used here has to hold a conversation for each of them.
        if (!thread && !account) EXPECT_FALSE(table->empty());
      }
    }
  }
  // With a search or a folder: the summaries the sub-selects name, against the aggregate.
  const std::vector<db::MessageSearch> searches = {
      {.words = {"plan"}},
      {.words = {"common"}},
      {.words = {"body", "common"}},
      {.from = {"p1"}},
      {.from = {"%"}, .account_ids = std::vector<std::int64_t>{2}},
      {.account_ids = std::vector<std::int64_t>{}},
      {.words = {"word1"}, .from = {"@x"}, .account_ids = std::vector<std::int64_t>{1, 3}}};
  // An index in the trace is a position in `searches`, counted from 0: index 5 is the search whose
  // account list is given but empty. The searches also combine words with senders and with account
  // lists.
  for (std::size_t i = 0; i < searches.size(); ++i) {
    for (std::optional<std::int64_t> account : {std::optional<std::int64_t>(), std::optional<std::int64_t>(1)}) {
      // An account given beside the search narrows the result further. With account 1 and the
      // search limited to account 2 the two exclude each other, and both sources have to agree on
      // that as well.
      const db::ThreadSelection sel{.account = account, .search = searches[i]};
      SCOPED_TRACE(fmt::format("search {} account {}", i, account.value_or(0)));
      EXPECT_EQ(db::select_threads(conn, sel, now).value(), db::select_threads_aggregate(conn, sel, now).value());
    }
  }
  // The folder reference carries its own account, so the selection's account stays unset. "none"
  // stands in the list for a folder name that need not exist, and "INBOX" and "Trash" for folders
  // that are not labels.
  for (const char* folder : {"Work", "Label", "INBOX", "Trash", "none"}) {
    for (std::int64_t account : {1, 2}) {
      const db::ThreadSelection sel{.folder = db::FolderRef{account, folder}};
      SCOPED_TRACE(fmt::format("folder {} of {}", folder, account));
      EXPECT_EQ(db::select_threads(conn, sel, now).value(), db::select_threads_aggregate(conn, sel, now).value());
    }
  }
  // Only views whose answer is always exact and made of stored conversations fit this loop. "done"
  // may answer an inexact total, and "sent" can begin with outbox rows such as "o:3" that
  // reference_list never produces, so adding either would fail.
  for (const char* view : {"inbox", "snoozed", "trash", "pinned", "spam", "elsewhere"}) {
    for (std::optional<std::int64_t> account : {std::optional<std::int64_t>(), std::optional<std::int64_t>(2)}) {
      for (const char* query : {"", "is:unread", "is:starred", "has:attachment", "is:unread has:attachment"}) {
        // Limit 0 must return no rows but the full total, and the small limits cut inside groups
        // of conversations with equal times, where a different tie order would show.
        for (std::uint64_t limit : {0u, 1u, 2u, 5u, 100u}) {
          SCOPED_TRACE(fmt::format("{} account {} '{}' limit {}", view, account.value_or(0), query, limit));
          auto got = build_conv_list(conn, view, account, query, limit, now);
          // ASSERT leaves the whole helper on an error, since reading the list out of a failed
          // result is not allowed. The comparisons below use EXPECT, so one mismatch does not hide
          // the rest.
          ASSERT_TRUE(got) << error_text(got.error());
          const Reference want = reference_list(conn, view, account, query, limit, now);
          std::vector<std::string> ids;
          for (const ConvSummary& row : got->convs) ids.push_back(row.id);
          EXPECT_EQ(ids, want.ids);
          EXPECT_EQ(got->total, want.total);
          EXPECT_TRUE(got->exact);
        }
      }
    }
  }
  // The counts, against the same rules over every candidate.
  for (std::optional<std::int64_t> account : {std::optional<std::int64_t>(), std::optional<std::int64_t>(1)}) {
    ViewCounts want;
    // The expected counts are taken from the kHot summaries alone, so they are right only as long
    // as kHot covers every conversation that is in the inbox, pinned, snoozed or spam view.
    const auto hot = db::select_summary_rows(conn, std::nullopt, C::kHot, std::nullopt, now).value();
    for (const auto& t : hot) {
      // Unread is counted before the account check on the next line, because the unread map covers
      // all accounts whichever one was asked for. Swapping the two lines would drop the other
      // accounts from the map.
      if (thread_in_view(t, "inbox") && t.unread) want.unread[t.account_id] += 1;
      if (account && t.account_id != *account) continue;
      // thread_in_view answers a bool that is added as 0 or 1. One conversation may count in
      // several views, for example a starred one in the inbox under both inbox and pinned.
      want.inbox += thread_in_view(t, "inbox");
      want.pinned += thread_in_view(t, "pinned");
      want.snoozed += thread_in_view(t, "snoozed");
      want.spam += thread_in_view(t, "spam");
    }
    // Drafts are not conversations and have no summary, so their number comes from the drafts
    // store, limited to the same account.
    want.drafts = static_cast<std::int64_t>(load_drafts(conn, account).value().size());
    EXPECT_EQ(count_views(conn, account, now).value(), want) << account.value_or(0);
  }
}

class ReadSide : public ::testing::Test {
 protected:
  // A store that failed to fill stops the test here. Without the ASSERT, every later check would
  // report missing rows instead of the real cause.
  void SetUp() override { ASSERT_TRUE(store.ok()); }

  db::DbHandle& reader() { return *store.state().db_reader; }

  // The reader lock is held for one call only. Tests that hold the lock themselves call
  // build_conv_list directly and do not go through this helper, `row` or `thread`.
  ConvList list(std::string_view view, std::optional<std::int64_t> account = std::nullopt, std::string_view query = "",
                std::uint64_t limit = 100) {
    auto g = db::lock_db_reader(reader());
    auto r = build_conv_list(g.conn(), view, account, query, limit, unix_time_now());
    EXPECT_TRUE(r) << view << " " << query << ": " << (r ? "" : error_text(r.error()));
    // On an error the failure is already recorded, and the empty list lets the test go on to its
    // other checks.
    return r ? std::move(*r) : ConvList{};
  }
  ConvSummary row(std::string_view view, const std::string& subject, std::string_view query = "") {
    // The loop keeps the whole temporary ConvList alive, because `convs` is a member of it, and
    // the row is returned as a copy. The first row with the subject wins, so a subject looked up
    // here should occur once in its view.
    for (ConvSummary& r : list(view, std::nullopt, query).convs)
      if (r.subject == subject) return r;
    ADD_FAILURE() << "no row " << subject << " in " << view;
    return {};
  }
  // By default no sender is allowed and images are not always shown, so a test that wants
  // images_allowed to be true has to pass one of the two.
  Result<ThreadView> thread(const std::string& conv, const std::set<std::string>& allowed = {}, bool always = false) {
    auto g = db::lock_db_reader(reader());
    return load_thread(g.conn(), conv, allowed, always, unix_time_now());
  }

  // The directory must be declared before the store. Members are built in this order, and the
  // store needs the path; they are destroyed in reverse, so the store is gone before its
  // directory.
  testing::TempDir dir;
  testing::ReadStore store{dir.path()};
};

// ---- the list ----

struct ViewCase {
  const char* name;
  std::string view;
  // Left empty it means all accounts. A folder view names its account in the view text and ignores
  // this one: "f:1:Work" with account 2 still lists the folder of account 1.
  std::optional<std::int64_t> account;
  std::string query;
  std::uint64_t limit;
  std::vector<std::string> subjects;
  // Counts what the view holds, not what the limit lets through: the inbox with limit 2 lists two
  // subjects and still has a total of 7.
  std::int64_t total;
  // False means that `total` is only a lower bound. Of these cases only the done view gives it:
  // with two conversations and limit 1 the answer is total 2, inexact; with limit 0 it is total 1,
  // inexact; with limit 2 it is total 2, exact.
  bool exact = true;
  // True when the query searches the mail of all folders instead of filtering the view. Words,
  // from:, in: and account: do that, while is: and has: alone keep the view.
  bool global = false;
};

// The order of the subjects is part of each expectation. "Woken" leads the inbox because it sorts
// by its wake-up and not by its message date. In the sent view the three outbox rows come first
// and are never cut: limit 0 still lists all three, and limit 4 lists them and one stored
// conversation, with a total of 6 both times. Changing the mail that ReadStore delivers changes
// many cases at once, the totals of the wide searches above all.
const ViewCase kViews[] = {
    {"inbox",
     "inbox",
     {},
     "",
     100,
     {"Woken", "Home two", "Home one", "In both", "Starred report", "Reply first", "Plan"},
     7},
    {"inbox_of_account_1", "inbox", 1, "", 100, {"Woken", "In both", "Starred report", "Reply first", "Plan"}, 5},
    {"inbox_of_account_2", "inbox", 2, "", 100, {"Home two", "Home one"}, 2},
    {"inbox_limit_2", "inbox", {}, "", 2, {"Woken", "Home two"}, 7},
    {"inbox_limit_0", "inbox", {}, "", 0, {}, 7},
    {"inbox_unread", "inbox", {}, "is:unread", 100, {"Home one", "In both", "Starred report", "Plan"}, 4},
    {"inbox_starred", "inbox", {}, "is:starred", 100, {"Starred report"}, 1},
    {"inbox_attachment", "inbox", {}, "has:attachment", 100, {"Starred report"}, 1},
    {"snoozed", "snoozed", {}, "", 100, {"Snoozed"}, 1},
    {"snoozed_of_account_2", "snoozed", 2, "", 100, {}, 0},
    {"done", "done", {}, "", 100, {"Starred archive", "From Ivy"}, 2},
    {"done_exactly_limit", "done", {}, "", 2, {"Starred archive", "From Ivy"}, 2},
    {"done_more_than_limit", "done", {}, "", 1, {"Starred archive"}, 2, false},
    {"done_limit_0", "done", {}, "", 0, {}, 1, false},
    {"sent", "sent", {}, "", 100, {"(no subject)", "Fwd: Plan", "Re: Plan", "Sent only", "My own archive", "Plan"}, 6},
    {"sent_of_account_1", "sent", 1, "", 100, {"Fwd: Plan", "Re: Plan", "Sent only", "My own archive", "Plan"}, 5},
    {"sent_limit_0_keeps_outbox", "sent", {}, "", 0, {"(no subject)", "Fwd: Plan", "Re: Plan"}, 6},
    {"sent_limit_4", "sent", {}, "", 4, {"(no subject)", "Fwd: Plan", "Re: Plan", "Sent only"}, 6},
    {"spam", "spam", {}, "", 100, {"Home spam", "Starred spam", "Spam offer"}, 3},
    {"spam_of_account_1", "spam", 1, "", 100, {"Starred spam", "Spam offer"}, 2},
    {"trash", "trash", {}, "", 100, {"Deleted"}, 1},
    {"pinned", "pinned", {}, "", 100, {"Starred archive", "Starred report"}, 2},
    {"drafts", "drafts", {}, "", 100, {"Re: Plan", "(no subject)", "other account"}, 3},
    {"drafts_of_account_1", "drafts", 1, "", 100, {"Re: Plan", "(no subject)"}, 2},
    {"drafts_limit_1", "drafts", {}, "", 1, {"Re: Plan"}, 3},
    {"drafts_ignore_flags", "drafts", {}, "is:unread", 100, {"Re: Plan", "(no subject)", "other account"}, 3},
    {"drafts_with_a_word_search_all_mail", "drafts", {}, "plan", 100, {"Plan"}, 1, true, true},
    {"folder", "f:1:Work", {}, "", 100, {"Projects", "Plan"}, 2},
    {"folder_ignores_the_account_argument", "f:1:Work", 2, "", 100, {"Projects", "Plan"}, 2},
    {"folder_below_inbox", "f:1:INBOX/Projects", {}, "", 100, {"Projects"}, 1},
    {"folder_trash_keeps_every_state", "f:1:Trash", {}, "", 100, {"Deleted", "Starred report"}, 2},
    {"folder_junk", "f:1:Junk", {}, "", 100, {"Starred spam", "Spam offer", "In both"}, 3},
    {"folder_with_flags", "f:1:Junk", {}, "is:starred", 100, {"Starred spam"}, 1},
    {"folder_without_second_colon", "f:1Work", {}, "", 100, {}, 0},
    {"folder_without_account", "f:x:Work", {}, "", 100, {}, 0},
    {"unknown_view", "elsewhere", {}, "", 100, {}, 0},
    {"search_word", "inbox", {}, "PLAN", 100, {"Plan"}, 1, true, true},
    {"search_word_prefix", "trash", {}, "agree", 100, {"Plan"}, 1, true, true},
    {"search_two_words_one_message", "inbox", {}, "plan agreed", 100, {"Plan"}, 1, true, true},
    {"search_two_words_two_messages", "inbox", {}, "agreed draft", 100, {}, 0, true, true},
    {"search_from", "inbox", {}, "from:kim", 100, {"Projects"}, 1, true, true},
    {"search_from_in_trash", "inbox", {}, "from:kim in:trash", 100, {"Deleted"}, 1, true, true},
    {"search_in_spam", "inbox", {}, "in:spam", 100, {"Home spam", "Starred spam", "Spam offer"}, 3, true, true},
    {"search_in_spam_and_inbox", "inbox", {}, "in:spam in:inbox", 100, {}, 0, true, true},
    {"search_in_unknown_keeps_all",
     "inbox",
     {},
     "in:elsewhere",
     100,
     {"Woken", "Home spam", "Home two", "Home one", "Café folder", "Starred archive", "Sent only", "Deleted",
      "Starred spam", "Spam offer", "Projects", "My own archive", "From Ivy", "In both", "Snoozed", "Starred report",
      "Reply first", "Plan"},
     18,
     true,
     true},
    {"search_account", "inbox", {}, "account:home", 100, {"Home two", "Home one"}, 2, true, true},
    {"search_account_email",
     "inbox",
     {},
     "account:alice@example",
     100,
     {"Woken", "Café folder", "Starred archive", "Sent only", "Projects", "My own archive", "From Ivy", "In both",
      "Snoozed", "Starred report", "Reply first", "Plan"},
     12,
     true,
     true},
    {"search_account_none", "inbox", {}, "account:nobody", 100, {}, 0, true, true},
    {"search_leaves_out_spam", "inbox", {}, "offer", 100, {}, 0, true, true},
    {"search_in_junk", "inbox", {}, "offer in:junk", 100, {"Home spam", "Starred spam", "Spam offer"}, 3, true, true},
    {"search_with_flag", "inbox", {}, "offer in:junk is:starred", 100, {"Starred spam"}, 1, true, true},
    {"search_with_account_argument", "inbox", 2, "offer in:junk", 100, {"Home spam"}, 1, true, true},
    {"search_every_sender",
     "inbox",
     {},
     "from:%",
     100,
     {"Woken", "Home two", "Home one", "Café folder", "Starred archive", "Sent only", "Projects", "My own archive",
      "From Ivy", "In both", "Snoozed", "Starred report", "Reply first", "Plan"},
     14,
     true,
     true},
    {"search_limit_1", "inbox", {}, "from:%", 1, {"Woken"}, 14, true, true},
    {"search_quote_in_a_word", "inbox", {}, "pl\"an", 100, {}, 0, true, true},
    {"search_sql_text", "inbox", {}, "x');DROP TABLE messages;-- from:'", 100, {}, 0, true, true},
};

TEST_F(ReadSide, EveryViewGivesItsRowsTotalAndExactFlag) {
  for (const ViewCase& c : kViews) {
    // The case name is added to every failure in this round, and all checks are EXPECT, so a
    // single run shows each case that broke.
    SCOPED_TRACE(c.name);
    ConvList got = list(c.view, c.account, c.query, c.limit);
    std::vector<std::string> subjects;
    for (const ConvSummary& r : got.convs) subjects.push_back(r.subject);
    EXPECT_EQ(subjects, c.subjects);
    EXPECT_EQ(got.total, c.total);
    EXPECT_EQ(got.exact, c.exact);
    EXPECT_EQ(got.global, c.global);
  }
}

TEST_F(ReadSide, TheCheaperViewsAndBothSummarySourcesAgreeWithReadingEverything) {
  // The id from store.conv joins account and thread, while a selection takes the bare thread id,
  // so it is taken apart first. Plan belongs to account 1, which makes its pairing with account 2
  // the case of a thread asked for under the wrong account.
  const std::string plan = parse_conv_id(store.conv("Plan")).value().thread_id;
  auto g = db::lock_db_reader(reader());
  expect_sources_and_views_agree(g.conn(), plan, unix_time_now());
}

// Many conversations with ties, snoozes and wake-ups, stored through the program's storage.
TEST(RandomStore, TheCheaperViewsAndBothSummarySourcesAgreeWithReadingEverything) {
  // A fixed time, 1700021600, is used for filling and for reading, so a seed gives the same
  // snoozes and wake-ups on every run and a failure can be repeated from the seed in the trace.
  const std::int64_t now = 1700000000 + 6 * 3600;
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    testing::TestState t;
    testing::fill_random_store(*t.state, seed, 400, now);
    auto g = db::lock_db_reader(*t.state->db_reader);
    expect_sources_and_views_agree(g.conn(), "t7m0@r", now);
  }
}

// A global search as the aggregate over messages answers it: every conversation with a message
// that matches, the filter, a stable sort by sort time over the key order, all that pass counted.
Reference aggregate_search(db::Connection& conn, std::string_view view, std::optional<std::int64_t> account,
                           std::string_view query_text, std::uint64_t limit, std::int64_t now) {
  const auto accounts = db::list_accounts(conn).value();
  const SearchQuery q = parse_search_query(query_text);
  // The account argument and an "account:" word in the query both apply, so a conversation has to
  // satisfy the two together. The selection names no folder, so a search started from "f:1:Label"
  // still covers all mail.
  const db::ThreadSelection sel{.account = account, .search = message_search(q, accounts)};
  // The view matters to the filter even though the search ignores it as a place to look, and a
  // folder view has to be announced as one.
  const ThreadFilter filter = make_filter(q, view, view.starts_with("f:"));
  const std::vector<db::ThreadSum> candidates = db::select_threads_aggregate(conn, sel, now).value();
  return passing_in_order(candidates, filter, limit);
}

void expect_searches_agree(db::Connection& conn, std::int64_t now) {
  // Every query holds at least one word, which is what makes each answer global; a query of flags
  // alone would only filter the view and fail the check below. "wor" tests a prefix, and
  // "nosuchword" and "account:nobody" test empty results.
  const char* queries[] = {"common",
                           "word1",
                           "body common",
                           "wor",
                           "word2 thread",
                           "t1",
                           "common account:acc2",
                           "common account:nobody",
                           "common in:trash",
                           "common in:spam",
                           "common is:unread",
                           "word3 is:starred has:attachment",
                           "common from:p1",
                           "word1 in:done",
                           "word4 account:acc in:sent",
                           "nosuchword"};
  for (const char* query : queries) {
    // "drafts" belongs here because a search with a word leaves the drafts and looks through all
    // mail. With the 16 queries, two accounts and four limits, one call makes 768 comparisons.
    for (const char* view : {"inbox", "sent", "done", "trash", "f:1:Label", "drafts"}) {
      for (std::optional<std::int64_t> account : {std::optional<std::int64_t>(), std::optional<std::int64_t>(2)}) {
        for (std::uint64_t limit : {0u, 1u, 7u, 100u}) {
          SCOPED_TRACE(fmt::format("'{}' in {} account {} limit {}", query, view, account.value_or(0), limit));
          auto got = build_conv_list(conn, view, account, query, limit, now);
          ASSERT_TRUE(got) << error_text(got.error());
          const Reference want = aggregate_search(conn, view, account, query, limit, now);
          std::vector<std::string> ids;
          for (const ConvSummary& row : got->convs) ids.push_back(row.id);
          EXPECT_EQ(ids, want.ids);
          EXPECT_EQ(got->total, want.total);
          EXPECT_TRUE(got->global);
          EXPECT_TRUE(got->exact);
        }
      }
    }
  }
}

// Searches answer as the aggregate does whether they go through SQL or through the connection's
// conversation map, and a map that a change to the store made stale is never read.
TEST(RandomStore, SearchesAnswerAsTheAggregateThroughSqlAndThroughTheConversationMap) {
  const std::int64_t now = 1700000000 + 6 * 3600;
  for (unsigned seed : {1u, 2u}) {
    SCOPED_TRACE(seed);
    // Each seed gets a fresh state, since the changes made further down would otherwise carry over
    // into the next round.
    testing::TestState t;
    testing::fill_random_store(*t.state, seed, 400, now);
    {
      // At this point nothing has built the conversation map of this connection, so the first
      // round shows the answers without it.
      auto g = db::lock_db_reader(*t.state->db_reader);
      SCOPED_TRACE("no map");
      expect_searches_agree(g.conn(), now);
      ASSERT_TRUE(g.conn().conv_map().rebuild(g.conn()));
      // Checked so that the next block really runs with a usable map. If the rebuild left it out
      // of date, that round would silently repeat the one before.
      ASSERT_TRUE(g.conn().conv_map().current(g.conn()).value());
    }
    {
      auto g = db::lock_db_reader(*t.state->db_reader);
      SCOPED_TRACE("map");
      expect_searches_agree(g.conn(), now);
    }
    // Changes that move conversations in and out of the results and reorder them.
    {
      // The writer is a different handle from the reader, and the reader's guard has already been
      // released at the end of the block above. The map lives on the reader connection, so it can
      // learn of these changes only by noticing that the store has changed.
      auto w = db::lock_db(*t.state->db);
      // The pattern takes the messages ending in "m0@r" of every thread whose number starts with
      // 1, for example t1m0@r and t12m0@r, and moves them to spam, so their conversations may
      // leave ordinary results and enter those of in:spam.
      ASSERT_TRUE(w->exec("UPDATE messages SET role='junk', folder='Junk' WHERE message_id LIKE 't1%m0@r'"));
      ASSERT_TRUE(w->exec("UPDATE messages SET seen=1-seen, flagged=1-flagged WHERE id % 5 = 0"));
      // Two hours later for one message in seven is meant to change the order of conversations and
      // not only which ones are found, so that a stale sort order shows as well.
      ASSERT_TRUE(w->exec("UPDATE messages SET date=date+7200 WHERE id % 7 = 0"));
      ASSERT_TRUE(w->exec("DELETE FROM thread_state WHERE thread_id LIKE 't2%'"));
    }
    {
      auto g = db::lock_db_reader(*t.state->db_reader);
      // The map must know that it is out of date. The searches that follow then have to give the
      // new answers although the old map still exists.
      ASSERT_FALSE(g.conn().conv_map().current(g.conn()).value());
      SCOPED_TRACE("stale map");
      expect_searches_agree(g.conn(), now);
      ASSERT_TRUE(g.conn().conv_map().rebuild(g.conn()));
      // Traces add up within a block, so a failure from here on shows both "stale map" and
      // "rebuilt map"; only failures before the rebuild show the first alone.
      SCOPED_TRACE("rebuilt map");
      expect_searches_agree(g.conn(), now);
    }
  }
}

TEST_F(ReadSide, RowsNameTheOtherPartyTheOldestSubjectLabelsAndReplyAllAddresses) {
  const ConvSummary plan = row("inbox", "Plan");
  EXPECT_EQ(plan.id, store.conv("Plan"));
  EXPECT_EQ(plan.acc, 1);
  EXPECT_EQ(plan.from, "Bob Stone");  // the newest message from someone else
  EXPECT_EQ(plan.email, "bob@example.org");
  EXPECT_EQ(plan.snippet, "agreed on the plan");
  EXPECT_EQ(plan.date, 1704276000);  // 3 January, the newest message
  EXPECT_EQ(plan.count, 3);          // the label copy of the first message counts once
  EXPECT_TRUE(plan.unread);
  EXPECT_EQ(plan.state, "inbox");
  // Cc before To; the accounts' own addresses and aliases (any case) and the sender left out.
  EXPECT_EQ(plan.cc, "dan@example.org");
  EXPECT_TRUE(plan.draft);
  EXPECT_EQ(plan.labels, (std::vector<ConvLabel>{{"Work", "Work"}}));

  const ConvSummary reply_first = row("inbox", "Reply first");
  EXPECT_EQ(reply_first.count, 2);  // the parent joined the conversation its reply started
  EXPECT_EQ(reply_first.from, "Bob Stone");
  EXPECT_FALSE(reply_first.draft);

  const ConvSummary projects = row("f:1:Work", "Projects");
  // A label keeps the mailbox name as stored and a separate text for display. A folder below INBOX
  // is shown without that prefix, and an encoded name such as "Caf&AOk-" is shown decoded, while
  // lookups go on using the stored name.
  EXPECT_EQ(projects.labels, (std::vector<ConvLabel>{{"INBOX/Projects", "Projects"}, {"Work", "Work"}}));
  EXPECT_EQ(projects.state, "folder");
  EXPECT_EQ(row("f:1:Caf&AOk-", "Café folder").labels, (std::vector<ConvLabel>{{"Caf&AOk-", "Café"}}));

  // alice wrote every message: the newest one's recipients, by first name, at most three.
  const ConvSummary sent_only = row("sent", "Sent only");
  EXPECT_EQ(sent_only.from, "To: Lena, nob@example.org, sp@example.org");  // the parser trims a blank name
  EXPECT_EQ(sent_only.email, "lena@example.org");
  EXPECT_EQ(sent_only.state, "sent");
  const ConvSummary own = row("sent", "My own archive");
  EXPECT_EQ(own.from, "To: Jo");
  EXPECT_EQ(own.state, "sent");  // an archived copy of one's own message does not make it done
  EXPECT_TRUE(own.labels.empty());
  // The sent view names recipients even for a received newest message, also when searching.
  EXPECT_EQ(row("sent", "Plan").from, "To: Alice");
  EXPECT_EQ(row("sent", "Plan", "plan").from, "To: Alice");
  EXPECT_EQ(row("inbox", "Plan", "plan").from, "Bob Stone");

  const ConvSummary snoozed = row("snoozed", "Snoozed");
  EXPECT_EQ(snoozed.state, "snoozed");
  EXPECT_EQ(snoozed.snooze, "Tomorrow");
  const ConvSummary woken = row("inbox", "Woken");
  EXPECT_EQ(woken.date, 1672567200);  // its own newest message, though it sorts by the wake-up
  EXPECT_EQ(woken.snooze, "");
  EXPECT_EQ(row("trash", "Deleted").state, "trash");
  EXPECT_EQ(row("spam", "Spam offer").state, "spam");
  EXPECT_EQ(row("inbox", "In both").state, "inbox");
  EXPECT_EQ(row("done", "From Ivy").state, "done");
  EXPECT_TRUE(row("inbox", "Starred report").attach);
  EXPECT_TRUE(row("inbox", "Starred report").pinned);

  const ConvList drafts = list("drafts");
  // An ASSERT because the rows are then read by index, which would be out of bounds on a shorter
  // list.
  ASSERT_EQ(drafts.convs.size(), 3u);
  ConvSummary d1 = drafts.convs[0];
  EXPECT_EQ(d1.id, "d:1");
  EXPECT_EQ(d1.from, "To: bob@example.org");
  EXPECT_EQ(d1.snippet, "my draft reply text");
  EXPECT_EQ(d1.date, 1700000300);
  EXPECT_EQ(d1.count, 1);
  EXPECT_EQ(d1.state, "draft");
  // The flag marks a conversation that has a draft reply waiting, as Plan does above. The row of a
  // draft itself does not carry it.
  EXPECT_FALSE(d1.draft);
  EXPECT_EQ(drafts.convs[1].from, "Draft");
  EXPECT_EQ(drafts.convs[2].from, "(no recipient)");
  EXPECT_TRUE(drafts.convs[2].attach);
  EXPECT_EQ(drafts.convs[2].acc, 2);

  const ConvList sent = list("sent");
  ASSERT_GE(sent.convs.size(), 3u);
  // Outbox rows are named "o:" and the outbox id, newest first, so "o:1" is the third one.
  EXPECT_EQ(sent.convs[0].id, "o:3");
  EXPECT_EQ(sent.convs[0].state, "failed");
  // An outbox row has no snooze, and the field carries the reason for a failed sending. It stays
  // empty while the message is only waiting, as for "o:1".
  EXPECT_EQ(sent.convs[0].snooze, "Sending failed: 550 refused");
  EXPECT_EQ(sent.convs[0].acc, 2);
  EXPECT_EQ(sent.convs[2].id, "o:1");
  // The recipients are shown as they were typed, names and addresses included, not shortened to
  // first names as for stored mail.
  EXPECT_EQ(sent.convs[2].from, "To: Bob <bob@example.org>; carol@example.org");
  EXPECT_EQ(sent.convs[2].state, "sending");
  EXPECT_EQ(sent.convs[2].snooze, "");
  EXPECT_EQ(sent.convs[2].date, 1700001001);
  EXPECT_EQ(sent.convs[2].snippet, "sending reply");
}

TEST_F(ReadSide, AnswersKeepTheirKeyOrder) {
  auto list_json = tree_of(commands::list_conversations(reader(), "inbox", std::nullopt, "", std::nullopt));
  ASSERT_TRUE(list_json) << error_text(list_json.error());
  EXPECT_EQ(keys_of(*list_json), (std::vector<std::string>{"global", "convs", "total", "exact"}));
  ASSERT_FALSE((*list_json)["convs"].empty());
  EXPECT_EQ(keys_of((*list_json)["convs"][0]),
            (std::vector<std::string>{"id", "acc", "from", "email", "subject", "snippet", "date", "count", "unread",
                                      "pinned", "attach", "state", "snooze", "cc", "draft", "labels"}));
  // The first row of this view is Projects, which carries two labels, so there is a label object
  // whose keys can be read.
  auto labelled = tree_of(commands::list_conversations(reader(), "f:1:Work", std::nullopt, "", 1));
  ASSERT_TRUE(labelled);
  EXPECT_EQ(keys_of((*labelled)["convs"][0]["labels"][0]), (std::vector<std::string>{"name", "display"}));

  auto counts = tree_of(commands::get_counts(reader(), std::nullopt));
  ASSERT_TRUE(counts);
  EXPECT_EQ(keys_of(*counts),
            (std::vector<std::string>{"inbox", "pinned", "snoozed", "done", "drafts", "sent", "spam", "unread"}));

  // Starred report is used because it has an attachment; the key check of an attachment needs at
  // least one to look at.
  auto thread = tree_of(commands::get_thread(reader(), store.conv("Starred report")));
  ASSERT_TRUE(thread) << error_text(thread.error());
  EXPECT_EQ(keys_of(*thread), (std::vector<std::string>{"id", "acc", "subject", "state", "snooze", "pinned",
                                                        "imagesAllowed", "messages", "draft"}));
  const ordered_json& message = (*thread)["messages"][0];
  EXPECT_EQ(keys_of(message),
            (std::vector<std::string>{"id", "messageId", "fromName", "fromEmail", "to", "cc", "date", "text", "html",
                                      "rich", "attachments", "isSelf", "pending", "outbox", "partial", "inline"}));
  EXPECT_EQ(keys_of(message["to"][0]), (std::vector<std::string>{"name", "email"}));
  EXPECT_EQ(keys_of(message["attachments"][0]), (std::vector<std::string>{"index", "name", "size", "mime"}));

  auto folders = tree_of(commands::get_folders(reader(), 1));
  ASSERT_TRUE(folders);
  ASSERT_FALSE(folders->empty());
  EXPECT_EQ(keys_of((*folders)[0]), (std::vector<std::string>{"name", "display", "depth", "unread"}));
}

// ---- counts ----

TEST_F(ReadSide, CountsCoverTheirAccountWhileUnreadCoversAll) {
  auto g = db::lock_db_reader(reader());
  const std::int64_t now = unix_time_now();
  // The totals of the two accounts add up to those of all: inbox 5 and 2 make 7, spam 2 and 1 make
  // 3, drafts 2 and 1 make 3. The unread map is the same in all three answers.
  EXPECT_EQ(count_views(g.conn(), std::nullopt, now).value(),
            (ViewCounts{.inbox = 7, .pinned = 2, .snoozed = 1, .drafts = 3, .spam = 3, .unread = {{1, 3}, {2, 1}}}));
  EXPECT_EQ(count_views(g.conn(), 1, now).value(),
            (ViewCounts{.inbox = 5, .pinned = 2, .snoozed = 1, .drafts = 2, .spam = 2, .unread = {{1, 3}, {2, 1}}}));
  EXPECT_EQ(count_views(g.conn(), 2, now).value(),
            (ViewCounts{.inbox = 2, .pinned = 0, .snoozed = 0, .drafts = 1, .spam = 1, .unread = {{1, 3}, {2, 1}}}));
  // At the second the snooze ends the conversation is back in the inbox, unread.
  EXPECT_EQ(count_views(g.conn(), 1, testing::ReadStore::kSnoozeUntil).value(),
            (ViewCounts{.inbox = 6, .pinned = 2, .snoozed = 0, .drafts = 2, .spam = 2, .unread = {{1, 4}, {2, 1}}}));
}

// ---- thread view ----

TEST_F(ReadSide, AThreadShowsEachMessageOnceThenItsPendingOutboxMessages) {
  const std::string plan = store.conv("Plan");
  auto view = thread(plan);
  ASSERT_TRUE(view) << error_text(view.error());
  EXPECT_EQ(view->id, plan);
  EXPECT_EQ(view->acc, 1);
  EXPECT_EQ(view->subject, "Plan");
  EXPECT_EQ(view->state, "inbox");
  EXPECT_EQ(view->snooze, "");
  EXPECT_FALSE(view->pinned);
  EXPECT_FALSE(view->images_allowed);
  // The draft reply of this account; the other account's draft naming Plan is not this one.
  EXPECT_EQ(view->draft, (std::optional<std::pair<std::int64_t, std::string>>({1, "my draft reply text"})));
  // Three stored messages and one from the outbox. The checks below read by index, so the size
  // must be right before they run.
  ASSERT_EQ(view->messages.size(), 4u);
  std::vector<std::string> ids;
  for (const ThreadMessage& m : view->messages) ids.push_back(m.message_id);
  // The first message is stored twice (inbox and label Work); the inbox copy came first.
  EXPECT_EQ(ids, (std::vector<std::string>{"a1@x", "a2@x", "a3@x", "outbox-1"}));
  const auto inbox_copy = store.message_row("Plan");
  EXPECT_EQ(view->messages[0].id, inbox_copy);
  EXPECT_EQ(view->messages[0].text, "first plan draft\r\n");
  EXPECT_EQ(view->messages[0].html, std::nullopt);
  EXPECT_EQ(view->messages[0].from_name, "Bob Stone");
  EXPECT_EQ(view->messages[0].to, (std::vector<Addr>{{"Alice", "alice@example.org"}}));
  EXPECT_FALSE(view->messages[0].is_self);
  EXPECT_TRUE(view->messages[1].is_self);
  EXPECT_EQ(view->messages[2].cc.size(), 3u);
  const ThreadMessage& pending = view->messages[3];
  // An outbox message has no stored row, so its id is the outbox id made negative and cannot
  // collide with a real one. Its recipients are split into pieces but not parsed: each whole piece
  // stands in the address and the name stays empty.
  EXPECT_EQ(pending, (ThreadMessage{.id = -1,
                                    .message_id = "outbox-1",
                                    .to = {{"", "Bob <bob@example.org>"}, {"", "carol@example.org"}},
                                    .date = 1700001001,
                                    .text = "sending reply",
                                    .is_self = true,
                                    .pending = "sending",
                                    .outbox = 1}));

  // Images: an allowed sender, or the preference "always" (exactly).
  EXPECT_TRUE(thread(plan, {"bob@example.org"})->images_allowed);
  EXPECT_TRUE(thread(plan, {}, true)->images_allowed);
  // The value is compared exactly, so "Always" with a capital does not count and images stay
  // blocked.
  store.exec(R"(INSERT INTO settings(key, value) VALUES('prefs', '{"images":"Always"}'))");
  EXPECT_FALSE((*tree_of(commands::get_thread(reader(), plan)))["imagesAllowed"].get<bool>());
  store.exec(R"(UPDATE settings SET value='{"images":"always"}' WHERE key='prefs')");
  EXPECT_TRUE((*tree_of(commands::get_thread(reader(), plan)))["imagesAllowed"].get<bool>());
  // With the preference at "ask", the permission can only come from the allow list, which names a
  // sender of this conversation.
  store.exec(R"(UPDATE settings SET value='{"images":"ask"}' WHERE key='prefs';
                INSERT INTO settings(key, value) VALUES('img_allow', '["bob@example.org"]'))");
  EXPECT_TRUE((*tree_of(commands::get_thread(reader(), plan)))["imagesAllowed"].get<bool>());
}

TEST_F(ReadSide, TrashCopiesShowOnlyWhenTheWholeConversationIsInTheTrash) {
  auto report = thread(store.conv("Starred report"));
  ASSERT_TRUE(report) << error_text(report.error());
  // The folder view of Trash lists this conversation too, so it has a copy there. Only the copy
  // outside the trash is shown, because the conversation as a whole is not deleted.
  ASSERT_EQ(report->messages.size(), 1u);
  EXPECT_EQ(report->messages[0].message_id, "c1@x");
  EXPECT_EQ(report->messages[0].attachments, (std::vector<AttMeta>{{0, "report.pdf", 15, "application/pdf"}}));
  EXPECT_TRUE(report->pinned);
  EXPECT_EQ(report->state, "inbox");

  auto deleted = thread(store.conv("Deleted"));
  ASSERT_TRUE(deleted);
  ASSERT_EQ(deleted->messages.size(), 2u);
  EXPECT_EQ(deleted->state, "trash");
  // The star is reported even though the conversation is in the trash, while the pinned view
  // leaves it out; the flag and the view follow different rules.
  EXPECT_TRUE(deleted->pinned);
  EXPECT_EQ(deleted->draft, std::nullopt);

  auto snoozed = thread(store.conv("Snoozed"));
  ASSERT_TRUE(snoozed);
  EXPECT_EQ(snoozed->state, "snoozed");
  EXPECT_EQ(snoozed->snooze, "Tomorrow");
  // A forward of Plan waits in the outbox but starts a conversation of its own.
  for (const ThreadMessage& m : thread(store.conv("Plan"))->messages) EXPECT_NE(m.message_id, "outbox-2");
}

TEST_F(ReadSide, AThreadWithoutStoredMessagesAndBadIds) {
  // A well-formed id of an existing account is not an error when nothing is stored under it. The
  // answer is an empty thread in state "done" with an empty subject.
  auto none = thread("1:nothing");
  ASSERT_TRUE(none) << error_text(none.error());
  EXPECT_TRUE(none->messages.empty());
  EXPECT_EQ(none->subject, "");
  EXPECT_EQ(none->state, "done");
  EXPECT_FALSE(none->pinned);
  EXPECT_EQ(none->id, "1:nothing");
  EXPECT_FALSE(none->draft);

  // The draft's "conv" ties this outbox row to a conversation with no stored message. One outbox
  // message is enough to fill the thread, and its missing subject then becomes "(no subject)",
  // unlike the empty subject of the thread above. The failure text follows "failed:" in `pending`.
  store.exec(R"(INSERT INTO outbox(id, account_id, draft, send_at, attempts, last_error) VALUES(9, 1,
    '{"mode":"reply","conv":"1:ghost","to":"x@example.org","bodyText":"t"}', 5, 2, 'Sending failed'))");
  auto ghost = thread("1:ghost");
  ASSERT_TRUE(ghost);
  ASSERT_EQ(ghost->messages.size(), 1u);
  EXPECT_EQ(ghost->subject, "(no subject)");
  EXPECT_EQ(ghost->messages[0].pending, "failed:Sending failed");
  EXPECT_EQ(ghost->messages[0].id, -9);

  // The three ids fail at different steps: "99:x" is well formed but names no account, "x" has no
  // colon, and "d:1", the id form of a draft row, has no number before the colon. The texts are
  // compared in full, so rewording a message breaks this test.
  const std::pair<std::string, std::string> bad[] = {
      {"99:x", "account not found"}, {"x", "bad conversation id"}, {"d:1", "invalid digit found in string"}};
  for (const auto& [conv, text] : bad) {
    auto r = commands::get_thread(reader(), conv);
    ASSERT_FALSE(r) << conv;
    EXPECT_EQ(error_text(r.error()), text);
  }
}

TEST_F(ReadSide, StoredBodiesWinOverTheOldColumnsAndADamagedOneIsShownEmptyAndLogged) {
  const std::string plan = store.conv("Plan");
  {
    auto g = db::lock_db(*store.state().db);
    // a1@x is stored twice and both copies are changed, so the result does not depend on which one
    // the thread shows. `rich` is set to 1 against plain HTML, to see whether the stored flag is
    // believed.
    auto st = g->prepare("UPDATE messages SET body_text='stale text', html_z=?1, rich=1 WHERE message_id='a1@x'");
    ASSERT_TRUE(st);
    ASSERT_TRUE(st->bind_blob(1, db::compress_body("<p>plain words</p>")).run());
    const std::string frame = db::compress_body("agreed on the plan, a long enough body to be a real frame");
    auto damage = g->prepare("UPDATE messages SET text_z=?1 WHERE message_id='a3@x'");
    ASSERT_TRUE(damage);
    // Cutting the last 6 bytes leaves a value that begins like a real compressed body but cannot
    // be unpacked completely.
    ASSERT_TRUE(damage->bind_blob(1, frame.substr(0, frame.size() - 6)).run());
  }
  // Starts before the thread is read, since the warning is written during that read.
  testing::LogCapture log;
  auto view = thread(plan);
  ASSERT_TRUE(view) << error_text(view.error());
  ASSERT_EQ(view->messages.size(), 4u);
  EXPECT_EQ(view->messages[0].text, "first plan draft\r\n");
  EXPECT_EQ(view->messages[0].html, "<p>plain words</p>");
  EXPECT_FALSE(view->messages[0].rich);  // judged again from the HTML at hand
  EXPECT_EQ(view->messages[2].message_id, "a3@x");
  EXPECT_EQ(view->messages[2].text, "");
  const std::int64_t damaged_id = view->messages[2].id;
  EXPECT_NE(log.text().find(fmt::format("[WARN] the stored body of message {} does not decompress", damaged_id)),
            std::string::npos)
      << log.text();
  // The blank after the number matters: without it, the search for message 1 would also match a
  // warning about message 12.
  EXPECT_EQ(log.text().find(fmt::format("message {} ", view->messages[0].id)), std::string::npos);
}

// A local copy not yet on the server gives way to the server's copy, at its own place.
TEST(ThreadView, AServerCopyReplacesAnEarlierLocalCopyAtItsPlace) {
  testing::TestState t;
  t.exec("INSERT INTO accounts(id, name, email) VALUES(1, 'Work', 'me@example.org')");
  ParsedMessage m;
  m.message_id = "x1@x";
  m.from_email = "ann@example.org";
  m.subject = "Copies";
  m.date = 100;
  m.text = "body";
  ParsedMessage later = m;
  later.message_id = "x2@x";
  // Naming x1@x as its reference puts the second message into the same conversation, which is
  // needed to see that the replaced copy keeps its place.
  later.refs = {"x1@x"};
  later.date = 200;
  std::int64_t local = 0, server = 0;
  {
    auto g = db::lock_db(*t.state->db);
    // No uid is given, which makes this the local copy; the later stores of the same message carry
    // one. The server's inbox copy is stored after x2@x, so it would come second if the place
    // followed the order of storing.
    local = db::store_message(g.conn(), {.account_id = 1, .folder = "Archive", .role = "archive"}, m).value();
    ASSERT_TRUE(db::store_message(g.conn(), {.account_id = 1, .folder = "INBOX", .role = "inbox", .uid = 4}, later));
    server = db::store_message(g.conn(), {.account_id = 1, .folder = "INBOX", .role = "inbox", .uid = 5}, m).value();
    ASSERT_TRUE(db::store_message(g.conn(), {.account_id = 1, .folder = "Label", .role = "other", .uid = 6}, m));
  }
  auto g = db::lock_db_reader(*t.state->db_reader);
  const std::string thread = t.value(fmt::format("SELECT thread_id FROM messages WHERE id={}", local));
  auto view = load_thread(g.conn(), "1:" + thread, {}, false, 0);
  ASSERT_TRUE(view) << error_text(view.error());
  // Four stores lead to two messages: the three copies of x1@x are shown once. The label copy also
  // has a uid but does not push out the server copy that came before it.
  ASSERT_EQ(view->messages.size(), 2u);
  EXPECT_EQ(view->messages[0].id, server);
  EXPECT_EQ(view->messages[1].message_id, "x2@x");
  EXPECT_EQ(view->subject, "Copies");
}

// ---- folders ----

TEST_F(ReadSide, TheFolderListHoldsTheLabelMailboxes) {
  auto g = db::lock_db_reader(reader());
  EXPECT_EQ(list_folders(g.conn(), 1).value(),
            (std::vector<FolderEntry>{
                {"Caf&AOk-", "Café", 0, 1}, {"INBOX/Projects", "Projects", 0, 1}, {"Work", "Work", 0, 0}}));
  // An account without label mailboxes and an account that does not exist both give an empty list,
  // not an error.
  EXPECT_TRUE(list_folders(g.conn(), 2).value().empty());
  EXPECT_TRUE(list_folders(g.conn(), 99).value().empty());
}

TEST(FolderList, NamesDepthsOrderAndUnreadConversations) {
  testing::TestState t;
  t.exec("INSERT INTO accounts(id, name, email) VALUES(1, 'Work', 'me@example.org')");
  auto g = db::lock_db(*t.state->db);
  // Each entry is a name, a role and the separator of its hierarchy. Only mailboxes with the role
  // "other" appear in the expected list. An empty separator means that the name has no levels, so
  // "A.B" stays whole at depth 0.
  const std::vector<db::Mailbox> listed = {
      {"INBOX", "inbox", "/"},     {"Archive", "archive", "/"}, {"INBOX/Clients/Acme", "other", "/"},
      {"Work", "other", "/"},      {"Inbox/Sub", "other", "/"}, {"A.B", "other", ""},
      {"Ends/", "other", "/"},     {"zeta", "other", "/"},      {"Alpha", "other", "/"},
      {"alpha", "other", "/"},     {"Drafts", "drafts", "/"},   {"All", "all", "/"},
      {"Starred", "flagged", "/"}, {"Unsynced", "other", "/"},  {"Spam", "junk", "/"},
      {"Bin", "trash", "/"},       {"Out", "sent", "/"},        {"Lists.Deep.Name", "other", "."},
      {"INBOX.Dot", "other", "."},
  };
  ASSERT_TRUE(db::store_listed_mailboxes(g.conn(), 1, listed));
  // Switching off the sync does not hide a folder: Unsynced is still listed. Drafts is missing
  // because of its role.
  ASSERT_TRUE(g->exec("UPDATE mailboxes SET sync=0 WHERE name IN ('Unsynced', 'Drafts')"));
  auto store = [&](const std::string& id, const std::string& folder, const std::string& role, bool seen,
                   std::vector<std::string> refs = {}) {
    ParsedMessage m;
    m.message_id = id;
    m.refs = std::move(refs);
    // One counter shared by all calls gives every message its own uid, as a server would within a
    // mailbox.
    static std::int64_t uid = 0;
    ASSERT_TRUE(
        db::store_message(g.conn(), {.account_id = 1, .folder = folder, .role = role, .uid = ++uid, .seen = seen}, m));
  };
  store("x1", "Work", "other", false);
  store("x2", "Work", "other", false, {"x1"});  // the same conversation, counted once
  store("y1", "Work", "other", false);
  store("y2", "zeta", "other", false, {"y1"});  // one conversation unread in two folders
  store("z1", "Alpha", "other", true);
  store("z2", "Alpha", "inbox", false);  // unread, but not stored there as a label
  // The order ignores case, with "Alpha" before "alpha"; plain byte order would put "Work" ahead
  // of "alpha". Depth counts the levels above the last part without a leading INBOX:
  // "INBOX/Clients/Acme" has depth 1 and "INBOX.Dot" depth 0. The prefix is recognised only in
  // capitals, so "Inbox/Sub" has depth 1. A name ending in its separator has an empty last part,
  // so "Ends/" displays as nothing at depth 1.
  const std::vector<FolderEntry> want = {
      {"A.B", "A.B", 0, 0},           {"Alpha", "Alpha", 0, 0},
      {"alpha", "alpha", 0, 0},       {"Ends/", "", 1, 0},
      {"INBOX.Dot", "Dot", 0, 0},     {"INBOX/Clients/Acme", "Acme", 1, 0},
      {"Inbox/Sub", "Sub", 1, 0},     {"Lists.Deep.Name", "Name", 2, 0},
      {"Unsynced", "Unsynced", 0, 0}, {"Work", "Work", 0, 2},
      {"zeta", "zeta", 0, 1},
  };
  EXPECT_EQ(list_folders(g.conn(), 1).value(), want);
}

// ---- rows written by the program's storage where the sync gives no such case ----

TEST(ListRows, RecipientsOfTheUsersOwnConversationByFirstName) {
  testing::TestState t;
  t.exec("INSERT INTO accounts(id, name, email, aliases) VALUES(1, 'Work', 'Me@Example.org', 'x')");
  auto g = db::lock_db(*t.state->db);
  ParsedMessage m;
  m.message_id = "s1";
  // Differs in case from the account's own address, so the conversation counts as the user's own
  // only if case is ignored.
  m.from_email = "me@example.org";
  m.to = {{"Lena Maria", "l@x"}, {"", "n@x"}, {"   ", "s@x"}, {"Four", "f@x"}};
  m.cc = {{"", "ME@example.org"}, {"", "c@x"}, {"", "c@x"}};
  m.date = 5;
  ASSERT_TRUE(db::store_message(g.conn(), {.account_id = 1, .folder = "Sent", .role = "sent", .uid = 1}, m));
  ParsedMessage empty;
  empty.message_id = "s2";
  empty.from_email = "me@example.org";
  ASSERT_TRUE(db::store_message(g.conn(), {.account_id = 1, .folder = "Sent", .role = "sent", .uid = 2}, empty));
  auto list = build_conv_list(g.conn(), "sent", std::nullopt, "", 100, 0);
  ASSERT_TRUE(list) << error_text(list.error());
  ASSERT_EQ(list->convs.size(), 2u);
  const ConvSummary& r = list->convs[0];
  // "Lena Maria" gives "Lena", a missing name gives the address, and the name of three blanks is
  // kept as it is, which makes four spaces after the last comma. The fourth recipient is left out
  // because at most three are named.
  EXPECT_EQ(r.from, "To: Lena, n@x,    ");
  EXPECT_EQ(r.email, "l@x");
  // Cc comes first, then To. The own address is dropped in spite of its capitals, and l@x is
  // missing because it is already the address of the row.
  EXPECT_EQ(r.cc, "c@x, c@x, n@x, s@x, f@x");  // a repeated address is listed again
  EXPECT_EQ(r.subject, "(no subject)");
  EXPECT_EQ(list->convs[1].from, "To: (no recipient)");
  EXPECT_EQ(list->convs[1].email, "");
  // Pieces between commas are trimmed and empty ones skipped. When nothing is left the answer has
  // no "To: " in front, unlike the row of a stored message without recipients.
  EXPECT_EQ(recipients_label(" a@x ,, "), "To: a@x");
  EXPECT_EQ(recipients_label(" , "), "(no recipient)");
}

// ---- failures and outside text ----

// Aborts every statement of the connection once `budget` progress callbacks have passed.
struct Interrupter {
  explicit Interrupter(db::Connection& conn, int budget) : conn_(conn), left_(budget) {
    // SQLite calls the function about every 10 steps of its virtual machine and aborts the
    // statement when it returns non-zero. With a budget of 2 the first two calls pass and the
    // third stops. The count stays below zero afterwards, so later statements that reach a
    // callback are stopped too. SQLite keeps the pointer to this object, so it must not move.
    sqlite3_progress_handler(
        conn_.raw(), 10, [](void* self) { return --static_cast<Interrupter*>(self)->left_ < 0 ? 1 : 0; }, this);
  }
  // The handler has to be removed before the object goes, or the connection would call it with a
  // dangling pointer. It also lets the next round start undisturbed.
  ~Interrupter() { sqlite3_progress_handler(conn_.raw(), 0, nullptr, nullptr); }
  db::Connection& conn_;
  int left_;
};

// `answer` run under every interruption point answers either an error or exactly what it
// answers undisturbed: never a list cut short.
template <class F>
void expect_whole_or_error(db::Connection& conn, F answer) {
  // Taken before any handler is set, as the answer that a successful run must match.
  const std::string whole = answer().value();
  int errors = 0;
  // Each round lets one more callback through, so the interruption wanders through the whole work
  // of the answer, until a run finishes. A list cut short would arrive here as a success and
  // differ from `whole`.
  for (int budget = 0;; ++budget) {
    ASSERT_LT(budget, 100000) << "never answered";
    Interrupter stop(conn, budget);
    auto got = answer();
    if (!got) {
      ++errors;
      continue;
    }
    EXPECT_EQ(*got, whole) << "budget " << budget;
    break;
  }
  // Without one interrupted run nothing was tested, as would happen if the handler were never
  // called.
  EXPECT_GT(errors, 0);
}

TEST_F(ReadSide, AStoreFailureMidwayIsTheAnswerNeverAShorterList) {
  auto g = db::lock_db_reader(reader());
  auto& conn = g.conn();
  // Takes the result of any of the answers and passes its error on, so an interruption stays an
  // error and is not turned into text.
  auto dump = [](auto r) -> Result<std::string> {
    if (!r) return std::unexpected(r.error());
    return encode(*r).dump();
  };
  // Drafts have no `encode` overload, so each one is written out and the texts are joined; a
  // missing draft makes the joined text shorter.
  expect_whole_or_error(conn, [&]() -> Result<std::string> {
    auto drafts = load_drafts(conn, std::nullopt);
    if (!drafts) return std::unexpected(drafts.error());
    std::string out;
    for (const auto& d : *drafts) out += drafts::write_draft_json(d);
    return out;
  });
  for (const char* view : {"inbox", "sent", "drafts", "done", "spam", "f:1:Work"})
    expect_whole_or_error(conn,
                          [&] { return dump(build_conv_list(conn, view, std::nullopt, "", 100, unix_time_now())); });
  expect_whole_or_error(
      conn, [&] { return dump(build_conv_list(conn, "inbox", std::nullopt, "plan", 100, unix_time_now())); });
  expect_whole_or_error(conn, [&] { return dump(count_views(conn, std::nullopt, unix_time_now())); });
  expect_whole_or_error(conn, [&] { return dump(list_folders(conn, 1)); });
}

TEST_F(ReadSide, OutsideTextReachesTheStoreOnlyAsBoundValues) {
  std::vector<std::string> statements;
  auto g = db::lock_db_reader(reader());
  // For this event SQLite hands over the statement's text with its placeholders unexpanded. Bound
  // values therefore do not appear, and outside text can be found only if it was written into the
  // SQL itself.
  sqlite3_trace_v2(
      g.conn().raw(), SQLITE_TRACE_STMT,
      [](unsigned, void* out, void*, void* x) {
        // Copied into a string at once, because the text belongs to SQLite and is not to be relied
        // on after the callback.
        static_cast<std::vector<std::string>*>(out)->push_back(static_cast<const char*>(x));
        return 0;
      },
      &statements);
  const std::int64_t now = unix_time_now();
  // The words hold quotes, a percent sign and account names, and none of them occurs in the
  // program's own SQL, so any hit below comes from the input.
  const char* queries[] = {"zebra'quote from:evil%x account:work", "plan from:bob account:alice",
                           "in:trash hidden'word"};
  for (const char* q : queries) ASSERT_TRUE(build_conv_list(g.conn(), "inbox", 1, q, 100, now)) << q;
  ASSERT_TRUE(build_conv_list(g.conn(), "f:1:Caf'x", std::nullopt, "", 100, now));
  ASSERT_TRUE(load_thread(g.conn(), "1:th'read", {}, false, now));
  ASSERT_TRUE(list_folders(g.conn(), 1));
  // Tracing ends before the list is examined, and the connection outlives this test's vector, so
  // the pointer to it must not stay registered.
  sqlite3_trace_v2(g.conn().raw(), 0, nullptr, nullptr);
  // An empty list would pass the loop below without checking anything.
  ASSERT_FALSE(statements.empty());
  // "IN (1" and "IN (2" cover account numbers: the accounts a query resolves to must be bound as
  // well and not written into a list.
  for (const std::string& sql : statements) {
    for (const char* outside :
         {"zebra", "evil", "work", "bob", "alice", "hidden", "Caf'x", "th'read", "IN (1", "IN (2"})
      EXPECT_EQ(sql.find(outside), std::string::npos) << outside << " in: " << sql;
  }
}

}  // namespace
}  // namespace tovrel::convs
