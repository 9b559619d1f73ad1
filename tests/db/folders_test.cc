/*
 * Checks the stored side of folder syncing: sync state per folder, mailbox lists, flags, and local
 * placeholder messages that have no server uid yet. Store prepares the schema with account 1, and
 * its msg helper adds a message together with a search index row, so tests can see whether both
 * disappear together. The state functions depend on order: save_folder_state creates the folder's
 * row, while saving a mod-sequence or an oldest uid before that succeeds without storing anything.
 */
#include "db/folders.h"

#include <gtest/gtest.h>

#include "db/migrations.h"
#include "harness/store_fixture.h"

namespace tovrel::db {
namespace {

using testing::TempStore;

struct Store : TempStore {
  Store() {
    EXPECT_TRUE(prepare_schema(conn));
    exec("INSERT INTO accounts(id, email) VALUES(1, 'me@example.org')");
  }
  // A message row; uid 0 stands for a local placeholder (NULL).
  void msg(int id, const char* folder, int uid, const char* mid, std::int64_t created = 0) {
    // The folder and message id are pasted into the SQL text, so they must not contain a single
    // quote.
    exec("INSERT INTO messages(id, account_id, folder, role, uid, message_id, thread_id, created) VALUES(" +
         std::to_string(id) + ", 1, '" + folder + "', 'inbox', " + (uid ? std::to_string(uid) : "NULL") + ", '" + mid +
         "', 't', " + std::to_string(created) + ")");
    // The subject is the word w plus the id, so a search for w1 finds message 1's index row and
    // nothing else.
    exec("INSERT INTO msg_fts(rowid, subject, people, body, attach) VALUES(" + std::to_string(id) + ", 'w" +
         std::to_string(id) + "', '', '', '')");
  }
};

TEST(Folders, ResetKeepsPlaceholdersAndStartsTheStateAfresh) {
  Store s;
  s.msg(1, "INBOX", 5, "a");
  s.msg(2, "INBOX", 0, "b");
  s.msg(3, "Other", 5, "c");
  ASSERT_TRUE(save_folder_state(s.conn, 1, "INBOX", "inbox", 7, 5));
  // Has to follow save_folder_state, since without a folder row the value would be dropped and the
  // test would prove nothing.
  ASSERT_TRUE(save_folder_modseq(s.conn, 1, "INBOX", 99));
  s.exec("UPDATE folders SET oldest_uid=3");
  ASSERT_TRUE(reset_folder(s.conn, 1, "INBOX"));
  // Message 1 had a server uid and goes, 2 is a placeholder and stays, and 3 belongs to another
  // folder.
  EXPECT_EQ(s.rows("SELECT id FROM messages ORDER BY id"), "2\n3");
  EXPECT_EQ(s.rows("SELECT count(*) FROM msg_fts WHERE msg_fts MATCH 'w1'"), "0");
  // A later save keeps the mod-sequence and oldest uid of an existing row. Reading 0 for both
  // here, not 99 and 3, shows that the reset removed the row itself.
  ASSERT_TRUE(save_folder_state(s.conn, 1, "INBOX", "inbox", 8, 0));
  EXPECT_EQ(s.rows("SELECT uidvalidity, last_uid, modseq, oldest_uid FROM folders"), "8|0|0|0");
}

TEST(Folders, StateUpdatesKeepModseqAndOldestUid) {
  Store s;
  ASSERT_TRUE(save_folder_modseq(s.conn, 1, "INBOX", 10));
  EXPECT_EQ(s.rows("SELECT count(*) FROM folders"), "0") << "no row before the first save";
  ASSERT_TRUE(save_folder_state(s.conn, 1, "INBOX", "inbox", 7, 5));
  ASSERT_TRUE(save_folder_modseq(s.conn, 1, "INBOX", 10));
  s.exec("UPDATE folders SET oldest_uid=2");
  // Role and last uid take the new values, while mod-sequence 10 and oldest uid 2 stay because
  // this call does not carry them.
  ASSERT_TRUE(save_folder_state(s.conn, 1, "INBOX", "archive", 7, 9));
  EXPECT_EQ(s.rows("SELECT role, uidvalidity, last_uid, modseq, oldest_uid FROM folders"), "archive|7|9|10|2");
}

TEST(Folders, PlaceholdersGoWhenTheServerCopyCameOrAfterAnHour) {
  Store s;
  const std::int64_t now = 1'000'000;
  s.msg(1, "INBOX", 0, "arrived", now);  // its server copy is below
  s.msg(2, "INBOX", 9, "arrived", now);
  s.msg(3, "INBOX", 0, "young", now - 3599);  // stays
  s.msg(4, "INBOX", 0, "old", now - 3601);    // goes
  s.msg(5, "INBOX", 0, "named", now - 9999);  // an unfinished operation names it
  s.msg(6, "Other", 0, "elsewhere", now - 9999);
  // The pending operation refers to message 5 by the id in its JSON data, which protects the
  // placeholder although it is far older than an hour.
  s.exec("INSERT INTO ops(account_id, batch, kind, run_at, data) VALUES(1, 'b', 'move', 0, '{\"id\":5}')");
  ASSERT_TRUE(prune_local_placeholders(s.conn, 1, "INBOX", now));
  // Message 1 goes at age 0 because message 2 has the same message id and a server uid. Message 4
  // goes for its age, 3601 seconds against 3599 for message 3, and 6 is outside the pruned folder.
  EXPECT_EQ(s.rows("SELECT id FROM messages ORDER BY id"), "2\n3\n5\n6");
  EXPECT_EQ(s.rows("SELECT count(*) FROM msg_fts WHERE msg_fts MATCH 'w4'"), "0");
}

TEST(Folders, TrashMailboxAndListing) {
  Store s;
  EXPECT_FALSE(find_trash_mailbox(s.conn, 1).value());
  s.exec(
      "INSERT INTO mailboxes(account_id, name, role, delim) VALUES(1, 'Deleted Items', 'trash', '/'), "
      "(1, 'Trash', 'trash', '/'), (1, 'INBOX', 'inbox', '.'), (2, 'Bin', 'trash', '/')");
  // Two mailboxes of account 1 have the trash role. The one named Trash wins although Deleted
  // Items comes first by name, and account 2's Bin is not considered.
  EXPECT_EQ(find_trash_mailbox(s.conn, 1).value(), "Trash");
  auto list = list_mailboxes(s.conn, 1);
  ASSERT_TRUE(list);
  EXPECT_EQ(*list,
            (std::vector<Mailbox>{{"Deleted Items", "trash", "/"}, {"INBOX", "inbox", "."}, {"Trash", "trash", "/"}}));
  // Deleting an id that does not exist counts as success.
  ASSERT_TRUE(delete_message(s.conn, 12345));
}

TEST(Folders, SyncStateReadsAnswerDefaultsForAFolderWithoutState) {
  Store s;
  EXPECT_EQ(load_folder_state(s.conn, 1, "INBOX").value(), std::nullopt);
  EXPECT_EQ(load_folder_modseq(s.conn, 1, "INBOX").value(), 0u);
  EXPECT_EQ(load_folder_oldest_uid(s.conn, 1, "INBOX").value(), 0u);
  ASSERT_TRUE(save_folder_oldest_uid(s.conn, 1, "INBOX", 40));  // no row: nothing to change
  EXPECT_EQ(s.rows("SELECT count(*) FROM folders"), "0");

  // UIDVALIDITY and mod-sequences are unsigned 32 and 64 bits on the wire.
  ASSERT_TRUE(save_folder_state(s.conn, 1, "INBOX", "inbox", 4294967295, 4000000000));
  // This is 2^53 + 1, which a double cannot hold: a detour through floating point would give back
  // 9007199254740992.
  ASSERT_TRUE(save_folder_modseq(s.conn, 1, "INBOX", 9007199254740993));
  EXPECT_EQ(load_folder_state(s.conn, 1, "INBOX").value(), (FolderState{4294967295u, 4000000000u}));
  EXPECT_EQ(load_folder_modseq(s.conn, 1, "INBOX").value(), 9007199254740993u);
  // Reading 0 means that nothing is recorded, so a finished folder is stored as 1, the lowest uid
  // a message can have.
  ASSERT_TRUE(save_folder_oldest_uid(s.conn, 1, "INBOX", 0));
  EXPECT_EQ(load_folder_oldest_uid(s.conn, 1, "INBOX").value(), 1u) << "0 is stored as complete";
  ASSERT_TRUE(save_folder_oldest_uid(s.conn, 1, "INBOX", 5000));
  EXPECT_EQ(load_folder_oldest_uid(s.conn, 1, "INBOX").value(), 5000u);
}

TEST(Folders, FlagRowsAreTheServerCopiesOnly) {
  Store s;
  s.msg(1, "INBOX", 7, "a");
  s.msg(2, "INBOX", 0, "b");
  s.msg(3, "Other", 9, "c");
  s.exec("UPDATE messages SET seen=1 WHERE id=1");
  // Message 2 has no uid and message 3 is in another folder, so one row is left.
  auto rows = load_folder_flags(s.conn, 1, "INBOX").value();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, 1);
  EXPECT_EQ(rows[0].uid, 7u);
  EXPECT_TRUE(rows[0].seen);
  EXPECT_FALSE(rows[0].flagged);
  EXPECT_EQ(uid_set_of(rows), (std::set<std::uint32_t>{7}));
}

TEST(Folders, InitialFetchCounts) {
  // Roles are matched with case, so "Inbox" gets 300 and not the 2000 of "inbox".
  const std::pair<const char*, std::int64_t> cases[] = {{"inbox", 2000}, {"archive", 1500}, {"other", 1000},
                                                        {"sent", 800},   {"junk", 300},     {"trash", 300},
                                                        {"Inbox", 300}};
  for (auto [role, want] : cases) EXPECT_EQ(get_initial_fetch_count(role), want) << role;
}

}  // namespace
}  // namespace tovrel::db

namespace tovrel::db {
namespace {

// Store is the one defined above, because unnamed namespaces in one source file are the same
// namespace.
TEST(Folders, ListedMailboxesReplaceTheStoredOnes) {
  Store s;
  s.exec("INSERT INTO mailboxes(account_id, name, role) VALUES(1, 'Old', 'other'), (1, 'Lists', 'other')");
  s.exec("INSERT INTO folders(account_id, name, role) VALUES(1, 'Old', 'other')");
  // Both messages in Old lose their mailbox, but message 2 carries the inbox role and survives. In
  // Lists, message 3 has a uid and takes the new junk role, while 4 has none and keeps its old
  // one.
  s.exec(
      "INSERT INTO messages(id, account_id, folder, role, uid, message_id, thread_id) VALUES"
      "(1, 1, 'Old', 'other', 1, 'a', 't'), (2, 1, 'Old', 'inbox', 2, 'b', 't'), "
      "(3, 1, 'Lists', 'other', 3, 'c', 't'), (4, 1, 'Lists', 'other', NULL, 'd', 't')");
  s.exec("INSERT INTO msg_fts(rowid, subject, people, body, attach) VALUES(1, 'oldword', '', '', '')");
  ASSERT_TRUE(store_listed_mailboxes(s.conn, 1, {{"INBOX", "inbox", "/"}, {"Lists", "junk", "/"}}));
  EXPECT_EQ(s.rows("SELECT name, role, delim FROM mailboxes ORDER BY name"), "INBOX|inbox|/\nLists|junk|/");
  EXPECT_EQ(s.rows("SELECT count(*) FROM folders"), "0");
  EXPECT_EQ(s.rows("SELECT id, role FROM messages ORDER BY id"), "2|inbox\n3|junk\n4|other")
      << "the vanished folder's other mail goes; server copies follow the new role, local rows do not";
  EXPECT_EQ(s.rows("SELECT count(*) FROM msg_fts WHERE msg_fts MATCH 'oldword'"), "0");
}

}  // namespace
}  // namespace tovrel::db
