/*
 * Checks how a store gets its tables, from an empty database and from older ones.
 * create_base_schema lays down the base script, and prepare_schema brings a store to its full
 * form, with added columns, the reference and summary tables and a rebuilt outbox. Both may run on
 * a store that already has data, so the tests seed rows, run the preparation and look at what was
 * kept, filled or left alone. Repeat runs are compared through a text dump of the schema, which
 * must come out identical.
 */
#include "db/schema.h"

#include <gtest/gtest.h>

#include "db/accounts.h"
#include "db/migrations.h"
#include "harness/store_fixture.h"

namespace tovrel::db {
namespace {

using testing::TempStore;

// Inside tovrel::db the name testing finds tovrel::testing, the harness, before it would reach
// GoogleTest's global namespace.
std::string schema_dump(TempStore& s) { return testing::schema_dump(s.conn); }

TEST(BaseSchema, IsOneScriptOfKnownShape) {
  // The exact length makes any edit to the script fail here, even a change of spacing, so a
  // deliberate edit has to update this number as well.
  EXPECT_EQ(kBaseSchema.size(), 3615u);
  EXPECT_EQ(kBaseSchema.front(), '\n');
  EXPECT_TRUE(kBaseSchema.ends_with(";\n"));
}

TEST(BaseSchema, RunningItAgainChangesNothing) {
  TempStore s;
  ASSERT_TRUE(create_base_schema(s.conn));
  const std::string once = schema_dump(s);
  ASSERT_TRUE(create_base_schema(s.conn));
  EXPECT_EQ(schema_dump(s), once);
}

// An existing table is left as it is, even when it lacks columns the script would give it. Adding
// those is a separate step, add_missing_columns.
TEST(BaseSchema, NeverAltersAnOlderTable) {
  TempStore s;
  s.exec("CREATE TABLE accounts(id INTEGER PRIMARY KEY, name TEXT NOT NULL DEFAULT '')");
  ASSERT_TRUE(create_base_schema(s.conn));
  EXPECT_EQ(s.columns("accounts"), (std::vector<std::string>{"id", "name"}));
}

TEST(FullSchema, NewStoreHasEveryObject) {
  TempStore s;
  ASSERT_TRUE(prepare_schema(s.conn));
  // The full-text table brings its own msg_fts_ helper tables, which are filtered out. SQLite
  // creates sqlite_sequence by itself once a table uses AUTOINCREMENT. A new table, index or
  // trigger must be added to these lists in name order.
  EXPECT_EQ(s.rows("SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master WHERE "
                   "type='table' AND name NOT LIKE 'msg_fts_%' ORDER BY name)"),
            "accounts drafts folders mailboxes messages msg_fts msg_refs ops outbox settings "
            "sqlite_sequence templates thread_state thread_sum");
  // Indexes that SQLite makes for PRIMARY KEY and UNIQUE constraints have no SQL text, so this
  // condition leaves only the ones created by name.
  EXPECT_EQ(s.rows("SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master WHERE "
                   "type='index' AND sql IS NOT NULL ORDER BY name)"),
            "msg_date msg_flagged msg_folder msg_from_name msg_groups msg_mid msg_placeholder msg_plain msg_recent "
            "msg_refs_ix msg_role msg_thread msg_trim msg_uid ops_due ts_done ts_done_acc ts_flagged "
            "ts_flagged_last ts_hot ts_inbox ts_inbox_count ts_inbox_last ts_junk ts_junk_last ts_pinned_count "
            "ts_sent ts_sent_count ts_spam_count ts_trash ts_trash_count ts_trash_last");
  EXPECT_EQ(s.rows("SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master WHERE "
                   "type='trigger' ORDER BY name)"),
            "ts_del ts_ins ts_move ts_upd");
  // Whole accounts are read and written through kAccountColumns, by position: a column the
  // table lacks, or one more in it, would shift or lose a field of every account.
  std::string account_columns;
  // The columns come in table order and are joined with commas and no spaces, the exact form
  // kAccountColumns must have.
  for (const std::string& c : s.columns("accounts")) account_columns += (account_columns.empty() ? "" : ",") + c;
  EXPECT_EQ(account_columns, kAccountColumns);
  EXPECT_EQ(s.columns("folders"), (std::vector<std::string>{"account_id", "name", "role", "uidvalidity", "last_uid",
                                                            "oldest_uid", "modseq"}));
  EXPECT_EQ(s.columns("drafts"), (std::vector<std::string>{"id", "account_id", "data", "updated", "server_mid",
                                                           "server_acc", "server_uid"}));
}

TEST(FullSchema, ASecondRunChangesNothing) {
  TempStore s;
  ASSERT_TRUE(prepare_schema(s.conn));
  const std::string once = schema_dump(s);
  ASSERT_TRUE(prepare_schema(s.conn));
  EXPECT_EQ(schema_dump(s), once);
}

// The row inserted before the upgrade shows what the later steps do to existing data, and the
// fresh store serves as the model, so the column lists need not be repeated here.
TEST(FullSchema, AStoreOfTheBaseScriptAloneIsBroughtUpToDate) {
  TempStore s;
  ASSERT_TRUE(create_base_schema(s.conn));
  s.exec("INSERT INTO accounts(id, email) VALUES(1, 'me@example.org')");
  s.exec(
      "INSERT INTO messages(account_id, folder, role, uid, message_id, thread_id, refs, in_reply_to, date) "
      "VALUES(1, 'INBOX', 'inbox', 5, 'm2', 't1', 'm0 m1', 'm1', 100)");

  TempStore fresh;
  ASSERT_TRUE(prepare_schema(fresh.conn));
  ASSERT_TRUE(prepare_schema(s.conn));

  for (const char* table : {"accounts", "folders", "messages", "drafts", "msg_refs", "templates", "thread_sum"}) {
    EXPECT_EQ(s.columns(table), fresh.columns(table)) << table;
  }
  EXPECT_EQ(s.rows("SELECT auth, aliases FROM accounts"), "password|");
  EXPECT_EQ(s.rows("SELECT partial, inline, text_z FROM messages"), "0|0|NULL");
  // refs names m0 and m1 and in_reply_to names m1 again, which gives two rows and not three.
  EXPECT_EQ(s.rows("SELECT account_id, ref_id, thread_id FROM msg_refs ORDER BY ref_id"), "1|m0|t1\n1|m1|t1");
  // The summary is built from messages already stored, not just from later trigger runs: one inbox
  // message dated 100 gives last 100, inbox 1 and count 1.
  EXPECT_EQ(s.rows("SELECT account_id, thread_id, last, inbox, cnt FROM thread_sum"), "1|t1|100|1|1");
  EXPECT_EQ(s.rows("SELECT count(*) FROM sqlite_master WHERE type='index' AND name LIKE 'msg_%'"),
            fresh.rows("SELECT count(*) FROM sqlite_master WHERE type='index' AND name LIKE 'msg_%'"));
}

// Rebuilding the table must keep ids, retry counts and the sending mark, since a row may be in the
// middle of its delivery attempts.
TEST(OutboxIds, AnOlderOutboxKeepsItsRowsAndNeverHandsAnIdOutAgain) {
  TempStore s;
  ASSERT_TRUE(create_base_schema(s.conn));
  s.exec(
      "INSERT INTO outbox(id, account_id, draft, send_at, attempts, last_error, sending) "
      "VALUES(3, 1, '{\"subject\":\"a\"}', 100, 2, 'Sending failed', 1), (7, 2, '{}', 200, 0, '', 0)");
  ASSERT_TRUE(prepare_schema(s.conn));
  EXPECT_EQ(s.rows("SELECT id, account_id, draft, send_at, attempts, last_error, sending FROM outbox ORDER BY id"),
            "3|1|{\"subject\":\"a\"}|100|2|Sending failed|1\n7|2|{}|200|0||0");
  EXPECT_NE(s.rows("SELECT sql FROM sqlite_master WHERE name='outbox'").find("AUTOINCREMENT"), std::string::npos);

  // The highest id goes, as a delivered message's row does; the next message gets a new one.
  s.exec("DELETE FROM outbox WHERE id=7");
  s.exec("INSERT INTO outbox(account_id, draft, send_at) VALUES(1, '{}', 300)");
  // A plain INTEGER PRIMARY KEY would take the highest id present plus one, here 4. AUTOINCREMENT
  // remembers that 7 was used, so the new row gets 8, which also shows that the sequence was
  // carried over with the copied rows.
  EXPECT_EQ(s.rows("SELECT group_concat(id, ' ') FROM outbox"), "3 8");
  const std::string once = schema_dump(s);
  ASSERT_TRUE(prepare_schema(s.conn));
  EXPECT_EQ(schema_dump(s), once);
}

TEST(AddColumn, AddsOnlyWhenMissing) {
  TempStore s;
  s.exec("CREATE TABLE t(a INTEGER); INSERT INTO t VALUES(1)");
  ASSERT_TRUE(add_column_if_missing(s.conn, "t", "b", "TEXT NOT NULL DEFAULT 'x'"));
  // SQLite itself refuses a duplicate column, so the repeat succeeds only because the column is
  // looked up first.
  ASSERT_TRUE(add_column_if_missing(s.conn, "t", "b", "TEXT NOT NULL DEFAULT 'x'"));
  EXPECT_EQ(s.rows("SELECT a, b FROM t"), "1|x");
  // A missing table is reported as an error and not passed over like a column that is already
  // there.
  EXPECT_FALSE(add_column_if_missing(s.conn, "missing_table", "b", "TEXT"));
}

// The ids are split at runs of spaces and tabs, so 'a  b<tab>a' with reply id b gives just a and
// b. Duplicates are dropped within one message only: x3 and x4 both name a and each keeps its row,
// one from in_reply_to and one from refs. x2 names nothing and adds none.
TEST(MsgRefs, FillTakesEachIdOncePerMessage) {
  TempStore s;
  ASSERT_TRUE(create_base_schema(s.conn));
  s.exec(
      "INSERT INTO messages(account_id, folder, role, message_id, thread_id, refs, in_reply_to) VALUES"
      "(1, 'INBOX', 'inbox', 'x1', 'ta', 'a  b\ta', 'b'),"
      "(1, 'INBOX', 'inbox', 'x2', 'tb', '', ''),"
      "(2, 'INBOX', 'inbox', 'x3', 'tc', '', 'a'),"
      "(2, 'INBOX', 'inbox', 'x4', 'td', 'a', '')");
  ASSERT_TRUE(prepare_schema(s.conn));
  EXPECT_EQ(s.rows("SELECT account_id, ref_id, thread_id FROM msg_refs ORDER BY account_id, thread_id, ref_id"),
            "1|a|ta\n1|b|ta\n2|a|tc\n2|a|td");
}

// The message goes in by plain SQL, without reference rows, so a second fill would show up as a
// count of 1. Since msg_refs has no uniqueness, filling at every start would pile up duplicates.
TEST(MsgRefs, IsFilledOnlyOnTheStartThatCreatesIt) {
  TempStore s;
  ASSERT_TRUE(prepare_schema(s.conn));
  s.exec(
      "INSERT INTO messages(account_id, folder, role, message_id, thread_id, refs) "
      "VALUES(1, 'INBOX', 'inbox', 'x1', 'ta', 'a')");
  ASSERT_TRUE(prepare_schema(s.conn));
  EXPECT_EQ(s.rows("SELECT count(*) FROM msg_refs"), "0");
}

// A fill that fails must not leave an empty table that no later start fills.
TEST(MsgRefs, AFailedFillIsDoneAgainOnTheNextStart) {
  TempStore s;
  // An old store whose messages lack the columns the fill reads.
  s.exec(
      "CREATE TABLE messages(id INTEGER PRIMARY KEY, account_id INTEGER NOT NULL, folder TEXT NOT NULL, "
      "role TEXT NOT NULL, uid INTEGER, message_id TEXT NOT NULL, thread_id TEXT NOT NULL, date INTEGER)");
  s.exec("INSERT INTO messages(account_id, folder, role, message_id, thread_id) VALUES(1, 'INBOX', 'inbox', 'x', 't')");
  ASSERT_TRUE(create_base_schema(s.conn));
  ASSERT_TRUE(add_missing_columns(s.conn));
  // Neither the base script nor add_missing_columns supplies refs and in_reply_to, so the fill
  // fails. The new table has to vanish with it, because its existence is what tells a later start
  // that the fill is done.
  EXPECT_FALSE(ensure_msg_refs(s.conn));
  EXPECT_EQ(s.rows("SELECT count(*) FROM sqlite_master WHERE name='msg_refs'"), "0");

  s.exec("ALTER TABLE messages ADD COLUMN refs TEXT NOT NULL DEFAULT ''");
  s.exec("ALTER TABLE messages ADD COLUMN in_reply_to TEXT NOT NULL DEFAULT ''");
  s.exec("UPDATE messages SET refs='r1'");
  ASSERT_TRUE(ensure_msg_refs(s.conn));
  EXPECT_EQ(s.rows("SELECT ref_id, thread_id FROM msg_refs"), "r1|t");
}

// SQLite treats NULLs in a unique index as distinct, so local copies without a UID can pile up in
// one folder, while UID 7 may occur once per folder.
TEST(MsgUid, OneRowPerServerUidAndAnyNumberOfLocalCopies) {
  TempStore s;
  ASSERT_TRUE(prepare_schema(s.conn));
  const std::string ins =
      "INSERT INTO messages(account_id, folder, role, uid, message_id, thread_id) VALUES(1, 'Archive', 'archive', ";
  s.exec(ins + "NULL, 'a', 't')");
  s.exec(ins + "NULL, 'b', 't')");
  s.exec(ins + "7, 'c', 't')");
  EXPECT_FALSE(s.conn.exec(ins + "7, 'd', 't')"));
  s.exec(
      "INSERT INTO messages(account_id, folder, role, uid, message_id, thread_id) VALUES(1, 'INBOX', 'inbox', 7, 'd', "
      "'t')");
}

TEST(FullText, DeletedRowsLeaveNoTraceAndAccentsAreFolded) {
  TempStore s;
  ASSERT_TRUE(prepare_schema(s.conn));
  s.exec("INSERT INTO msg_fts(rowid, subject, people, body, attach) VALUES(5, 'Café crème', 'Zoë', 'déjà vu', '')");
  EXPECT_EQ(s.rows("SELECT rowid FROM msg_fts WHERE msg_fts MATCH 'cafe'"), "5");
  EXPECT_EQ(s.rows("SELECT rowid FROM msg_fts WHERE msg_fts MATCH 'zoe AND deja'"), "5");
  s.exec("DELETE FROM msg_fts WHERE rowid=5");
  EXPECT_EQ(s.rows("SELECT count(*) FROM msg_fts WHERE msg_fts MATCH 'cafe'"), "0");
  // Reusing rowid 5 is the real test of the delete: an index entry left behind for cafe would now
  // lead to the Budget row.
  s.exec("INSERT INTO msg_fts(rowid, subject, people, body, attach) VALUES(5, 'Budget', '', '', '')");
  EXPECT_EQ(s.rows("SELECT rowid FROM msg_fts WHERE msg_fts MATCH 'budget'"), "5");
  EXPECT_EQ(s.rows("SELECT count(*) FROM msg_fts WHERE msg_fts MATCH 'cafe'"), "0");
}

TEST(Trimming, TheTrimIndexCanBeNamed) {
  TempStore s;
  ASSERT_TRUE(prepare_schema(s.conn));
  // INDEXED BY makes SQLite reject the statement if the index does not exist or cannot serve this
  // WHERE clause. The table is empty, so no rows is the normal answer, and only a result starting
  // with "error" fails.
  EXPECT_NE(s.rows("SELECT id FROM messages INDEXED BY msg_trim WHERE date<?1 AND "
                   "(html_z IS NOT NULL OR body_html IS NOT NULL)")
                .rfind("error", 0),
            0u);
}

}  // namespace
}  // namespace tovrel::db
