/*
 * Checks that the thread_sum table follows the messages table, both through its triggers and
 * through a full rebuild. A table of cases stores messages in a fresh TempStore, runs an SQL
 * change and compares the complete summary as text; unless a case opts out, rebuild_thread_sum
 * must then give the same rows. Separate tests cover ensure_thread_sum on an existing and on a
 * missing table, and a rebuild after an address change or with refused inserts. Where messages are
 * stored, prepare_schema and the account rows come first, since a message whose account is unknown
 * gets no summary row.
 */
#include "db/thread_sum.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "db/migrations.h"
#include "harness/store_fixture.h"

namespace tovrel::db {
namespace {

using testing::TempStore;

// One stored message; the defaults make an unread inbox message of account 1 from a stranger.
struct Msg {
  int id;
  const char* thread = "t1";
  const char* role = "inbox";
  const char* mid = nullptr;  // the Message-ID; "m<id>" when not given
  int date = 100;
  int seen = 0;
  int flagged = 0;
  int attach = 0;
  const char* from = "friend@example.net";
  int account = 1;
};

// Some values are used twice: the id is also the uid, and the role is also the folder name. A Msg
// with only .id = 1 is therefore stored with uid 1, folder 'inbox' and Message-ID 'm1', so
// messages with different ids count as different unless a case sets mid.
std::string insert(const Msg& m) {
  return fmt::format(
      "INSERT INTO messages(id, account_id, folder, role, uid, message_id, thread_id, from_email, "
      "date, seen, flagged, has_attach) VALUES({0}, {1}, '{2}', '{2}', {0}, '{3}', '{4}', '{5}', {6}, {7}, {8}, {9});",
      m.id, m.account, m.role, m.mid ? m.mid : fmt::format("m{}", m.id), m.thread, m.from, m.date, m.seen, m.flagged,
      m.attach);
}

struct Case {
  // Becomes part of the gtest name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char* name;
  std::vector<Msg> stored;
  const char* change;  // SQL run after the messages are stored
  // thread_sum rows "account|thread|last|inbox|archive|junk|sent|unread|flagged|attach|cnt|other|trash|alive"
  const char* want;
  // Set to false where the change leaves the summary out of step with the messages on purpose; a
  // rebuild would then rightly give other rows.
  bool rebuild_agrees = true;
};

// In newest_date_and_distinct_count the dates 100, 300 and 200 give last 300 and cnt 3, while
// unread, flagged and attach are each 1 although a different message supplies each: they are
// yes/no marks, not totals. Copies sharing a Message-ID count once, so "x" in inbox and archive
// gives cnt 1 with both folder marks set. Trashed copies still count: after one of two is
// restored, cnt stays 2, last stays 100, and trash and alive are both 1.
const Case kCases[] = {
    {"first_message_creates_the_row", {{.id = 1}}, "", "1|t1|100|1|0|0|0|1|0|0|1|0|0|1"},
    {"deleting_the_last_message_removes_the_row", {{.id = 1}}, "DELETE FROM messages WHERE id=1", ""},
    {"newest_date_and_distinct_count",
     {{.id = 1, .date = 100}, {.id = 2, .date = 300, .seen = 1, .attach = 1}, {.id = 3, .date = 200, .flagged = 1}},
     "",
     "1|t1|300|1|0|0|0|1|1|1|3|0|0|1"},
    {"moving_to_another_thread_refreshes_both",
     {{.id = 1, .thread = "ta", .date = 100}, {.id = 2, .thread = "ta", .date = 200}},
     "UPDATE messages SET thread_id='tb' WHERE id=2",
     "1|ta|100|1|0|0|0|1|0|0|1|0|0|1\n1|tb|200|1|0|0|0|1|0|0|1|0|0|1"},
    {"moving_to_another_account_refreshes_both",
     {{.id = 1}, {.id = 2, .date = 200}},
     "UPDATE messages SET account_id=2 WHERE id=2",
     "1|t1|100|1|0|0|0|1|0|0|1|0|0|1\n2|t1|200|1|0|0|0|1|0|0|1|0|0|1"},
    {"same_thread_update_keeps_its_row",
     {{.id = 1}},
     "UPDATE messages SET thread_id='t1', seen=1 WHERE id=1",
     "1|t1|100|1|0|0|0|0|0|0|1|0|0|1"},
    {"unread_only_in_sent_is_not_unread",
     {{.id = 1, .role = "sent", .from = "me@example.org"}},
     "",
     "1|t1|100|0|0|0|1|0|0|0|1|0|0|1"},
    {"one_message_in_inbox_and_archive_counts_once",
     {{.id = 1, .mid = "x"}, {.id = 2, .role = "archive", .mid = "x"}},
     "",
     "1|t1|100|1|1|0|0|1|0|0|1|0|0|1"},
    {"archive_copy_from_the_own_address_is_not_archive",
     {{.id = 1, .role = "archive", .from = "ME@Example.ORG"}},
     "",
     "1|t1|100|0|0|0|0|1|0|0|1|0|0|1"},
    {"every_copy_in_the_trash",
     {{.id = 1, .role = "trash"}, {.id = 2, .role = "trash", .date = 50}},
     "",
     "1|t1|100|0|0|0|0|1|0|0|2|0|1|0"},
    {"one_copy_restored_from_the_trash",
     {{.id = 1, .role = "trash"}, {.id = 2, .role = "trash", .date = 50}},
     "UPDATE messages SET role='inbox', folder='INBOX' WHERE id=2",
     "1|t1|100|1|0|0|0|1|0|0|2|0|1|1"},
    {"junk_and_other_roles",
     {{.id = 1, .role = "junk"}, {.id = 2, .thread = "t2", .role = "other"}},
     "",
     "1|t1|100|0|0|1|0|1|0|0|1|0|0|1\n1|t2|100|0|0|0|0|1|0|0|1|1|0|1"},
    {"flag_changes_follow",
     {{.id = 1}},
     "UPDATE messages SET seen=1, flagged=1 WHERE id=1",
     "1|t1|100|1|0|0|0|0|1|0|1|0|0|1"},
    {"messages_without_an_account_have_no_row", {{.id = 1, .account = 3}}, "DELETE FROM messages WHERE id=1", ""},
    // Bodies, snippets and UIDs are not summary columns: their updates do no summary work,
    // which shows as a hand-made change to the row surviving them.
    {"updates_outside_the_summary_columns_fire_nothing",
     {{.id = 1}},
     "UPDATE thread_sum SET last=0; UPDATE messages SET snippet='s', body_text='b', uid=9, folder='X', "
     "partial=1, text_z=x'00' WHERE id=1",
     "1|t1|0|1|0|0|0|1|0|0|1|0|0|1",
     /*rebuild_agrees=*/false},
    // An account removal deletes its account row first; its message deletions then do no
    // summary work and the removal clears the rows itself.
    {"deleting_messages_of_a_removed_account_does_nothing",
     {{.id = 1}},
     "DELETE FROM accounts WHERE id=1; DELETE FROM messages WHERE account_id=1",
     "1|t1|100|1|0|0|0|1|0|0|1|0|0|1",
     /*rebuild_agrees=*/false},
};

class ThreadSumTriggers : public ::testing::TestWithParam<Case> {};

TEST_P(ThreadSumTriggers, FollowMessages) {
  const Case& c = GetParam();
  TempStore s;
  ASSERT_TRUE(prepare_schema(s.conn));
  s.exec("INSERT INTO accounts(id, email) VALUES(1, 'me@example.org'), (2, 'two@example.org')");
  for (const Msg& m : c.stored) s.exec(insert(m));
  // An empty change leaves the state that the inserts alone produced.
  if (*c.change) s.exec(c.change);

  // The order makes cases with two rows repeatable. SELECT * ties each expected text to the
  // table's column order, so a new column in thread_sum changes them all.
  const std::string query = "SELECT * FROM thread_sum ORDER BY account_id, thread_id";
  const std::string got = s.rows(query);
  EXPECT_EQ(got, c.want);
  if (c.rebuild_agrees) {
    ASSERT_TRUE(rebuild_thread_sum(s.conn));
    // Compared with what the triggers produced, not with c.want, so a difference between the two
    // ways of computing a row shows up on its own.
    EXPECT_EQ(s.rows(query), got) << "full rebuild differs";
  }
}

INSTANTIATE_TEST_SUITE_P(Store, ThreadSumTriggers, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EnsureThreadSum, FillsOnlyOnTheStartThatCreatesTheTable) {
  TempStore s;
  ASSERT_TRUE(prepare_schema(s.conn));
  s.exec("INSERT INTO accounts(id, email) VALUES(1, 'me@example.org')");
  // Without its insert trigger the message below leaves no summary row, and that gap later tells
  // whether ensure_thread_sum filled the table.
  s.exec("DROP TRIGGER ts_ins");
  s.exec(insert({.id = 1}));
  ASSERT_TRUE(ensure_thread_sum(s.conn));  // table exists: no fill, triggers back
  EXPECT_EQ(s.rows("SELECT count(*) FROM thread_sum"), "0");
  // Counts every trigger in the main schema, whatever table it belongs to, so adding one elsewhere
  // changes the expected 4.
  EXPECT_EQ(s.rows("SELECT count(*) FROM sqlite_master WHERE type='trigger'"), "4");

  // With the table gone the next call has to create it, and the message missed above must now be
  // counted.
  s.exec("DROP TABLE thread_sum");
  ASSERT_TRUE(ensure_thread_sum(s.conn));
  EXPECT_EQ(s.rows("SELECT thread_id, cnt FROM thread_sum"), "t1|1");
}

TEST(EnsureThreadSum, TakesTheCurrentTriggerTextOnEveryStart) {
  TempStore s;
  ASSERT_TRUE(prepare_schema(s.conn));
  // Keeps the name but swaps the body for one that never mentions thread_sum, so a check for the
  // name alone would leave the stale trigger in place.
  s.exec("DROP TRIGGER ts_upd; CREATE TRIGGER ts_upd AFTER UPDATE ON messages BEGIN SELECT 1; END");
  ASSERT_TRUE(ensure_thread_sum(s.conn));
  EXPECT_NE(s.rows("SELECT sql FROM sqlite_master WHERE name='ts_upd'").find("thread_sum"), std::string::npos);
}

TEST(RebuildThreadSum, FollowsAnAccountAddressChange) {
  TempStore s;
  ASSERT_TRUE(prepare_schema(s.conn));
  s.exec("INSERT INTO accounts(id, email) VALUES(1, 'old@example.org')");
  s.exec(insert({.id = 1, .role = "archive", .from = "new@example.org"}));
  EXPECT_EQ(s.rows("SELECT archive FROM thread_sum"), "1");
  s.exec("UPDATE accounts SET email='new@example.org'");
  ASSERT_TRUE(rebuild_thread_sum(s.conn));
  EXPECT_EQ(s.rows("SELECT archive FROM thread_sum"), "0");
}

// The rebuild deletes and refills in one transaction: a refill that fails leaves the summary
// as it was rather than empty.
TEST(RebuildThreadSum, AFailedRefillKeepsTheSummary) {
  TempStore s;
  ASSERT_TRUE(prepare_schema(s.conn));
  s.exec("INSERT INTO accounts(id, email) VALUES(1, 'me@example.org')");
  s.exec(insert({.id = 1}));
  // Has to come after the message is stored, because storing it also inserts into thread_sum. From
  // here on the refill's first insert aborts.
  s.exec("CREATE TEMP TRIGGER refuse BEFORE INSERT ON thread_sum BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_FALSE(rebuild_thread_sum(s.conn));
  EXPECT_EQ(s.rows("SELECT thread_id, cnt FROM thread_sum"), "t1|1");
}

}  // namespace
}  // namespace tovrel::db
