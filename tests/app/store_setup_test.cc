/*
 * Runs the start-up path against temporary folders: `open_app_state` builds or reopens the store
 * and its log, and `copy_previous_store` brings in the store of a sibling folder. The tests look
 * at what is left on disk and in the database, reached through the lock guards on `db` and
 * `db_reader`. Where a test opens a store twice, the first state lives in an inner block, so that
 * its guard and then the state itself are gone before the second start.
 */
#include "app/store_setup.h"

#include <gtest/gtest.h>

#include "app/previous_store.h"
#include "harness/log_capture.h"
#include "harness/store_fixture.h"
#include "harness/temp_dir.h"

namespace tovrel {
namespace {

using testing::TempDir;

using db::testing::schema_dump;

// Reads the first column of the first row, so the query has to yield a row: `value_or(false)`
// turns a failed step and an empty result into the same test failure.
std::int64_t scalar(db::Connection& conn, const char* sql) {
  auto st = conn.prepare(sql);
  EXPECT_TRUE(st) << sql;
  EXPECT_TRUE(st->step().value_or(false)) << sql;
  return st->column_int(0);
}

TEST(OpenAppState, FirstStartCreatesTheStoreAndLogsTheStart) {
  TempDir home;
  const auto dir = home / "share/com.tovrel.app";
  log::install_logger();
  auto state = open_app_state(dir);
  ASSERT_TRUE(state) << error_text(state.error());
  log::install_file(nullptr);

  EXPECT_TRUE(std::filesystem::exists(dir / "mail.db"));
  EXPECT_NE(testing::read_file(dir / "tovrel.log").find("[INFO] Tovrel 0.1.33 started\n"), std::string::npos);
  auto guard = db::lock_db_reader(*(*state)->db_reader);
  // Names in the list that are absent simply add no row, so one missing table or trigger would
  // give 5.
  EXPECT_EQ(scalar(guard.conn(),
                   "SELECT count(*) FROM sqlite_master WHERE name IN "
                   "('accounts','msg_refs','thread_sum','templates','ts_del','msg_trim')"),
            6);
}

TEST(OpenAppState, SecondStartChangesNothing) {
  TempDir home;
  std::string first, second;
  {
    auto state = open_app_state(home.path());
    ASSERT_TRUE(state);
    auto g = db::lock_db(*(*state)->db);
    first = schema_dump(g.conn());
  }
  {
    auto state = open_app_state(home.path());
    ASSERT_TRUE(state);
    auto g = db::lock_db(*(*state)->db);
    second = schema_dump(g.conn());
  }
  log::install_file(nullptr);
  EXPECT_EQ(first, second);
}

TEST(OpenAppState, ClearsOutboxClaimsLeftByACrash) {
  TempDir home;
  {
    auto state = open_app_state(home.path());
    ASSERT_TRUE(state);
    auto g = db::lock_db(*(*state)->db);
    // `sending` is 1 as if a process had ended in the middle of sending. The later read also needs
    // the row to have survived, since `scalar` fails on an empty table.
    ASSERT_TRUE(g->exec("INSERT INTO outbox(account_id, draft, send_at, sending) VALUES(1, '{}', 0, 1)"));
  }
  auto state = open_app_state(home.path());
  ASSERT_TRUE(state);
  log::install_file(nullptr);
  auto g = db::lock_db(*(*state)->db);
  EXPECT_EQ(scalar(g.conn(), "SELECT sending FROM outbox"), 0);
}

TEST(OpenAppState, AFolderThatCannotBeCreatedFailsStartUp) {
  TempDir home;
  // A plain file in place of the parent folder makes the creation fail whatever rights the test
  // runs with, which a permission bit would not do for root.
  testing::write_file(home / "share", "a file where the folder should be");
  auto state = open_app_state(home / "share/com.tovrel.app");
  ASSERT_FALSE(state);
  EXPECT_NE(error_text(state.error()).find("could not create the data folder"), std::string::npos);
}

TEST(OpenAppState, ADamagedStoreFailsStartUpAndIsLeftAsItIs) {
  TempDir home;
  // The content must not be empty: SQLite takes a zero-length file for a new database, but rejects
  // bytes without its header.
  const std::string junk(8192, 'j');
  testing::write_file(home / "mail.db", junk);
  auto state = open_app_state(home.path());
  log::install_file(nullptr);
  ASSERT_FALSE(state);
  EXPECT_EQ(testing::read_file(home / "mail.db"), junk);
}

// ---- the copy from the previous identifier's folder ----

struct PreviousFolders {
  // Must stay the first member, as the two paths below are initialised from it.
  TempDir root;
  std::filesystem::path data = root / "com.tovrel.app";
  std::filesystem::path previous = root / "nl.quarnels.mailclient";
};

TEST(PreviousStore, CopiesTheThreeFilesOnceAndLeavesTheOldOnes) {
  PreviousFolders f;
  testing::write_file(f.previous / "mail.db", "db");
  testing::write_file(f.previous / "mail.db-wal", "wal");
  testing::write_file(f.previous / "mail.db-shm", "shm");
  std::filesystem::create_directories(f.data);

  copy_previous_store(f.data);
  EXPECT_EQ(testing::read_file(f.data / "mail.db"), "db");
  EXPECT_EQ(testing::read_file(f.data / "mail.db-wal"), "wal");
  EXPECT_EQ(testing::read_file(f.data / "mail.db-shm"), "shm");
  EXPECT_EQ(testing::read_file(f.previous / "mail.db"), "db");

  // With the old file changed, a second copy would show up as "newer" in the data folder.
  testing::write_file(f.previous / "mail.db", "newer");
  copy_previous_store(f.data);
  EXPECT_EQ(testing::read_file(f.data / "mail.db"), "db");
}

TEST(PreviousStore, OnlyTheFilesThatExistAreCopied) {
  PreviousFolders f;
  testing::write_file(f.previous / "mail.db", "db");
  std::filesystem::create_directories(f.data);
  copy_previous_store(f.data);
  EXPECT_EQ(testing::read_file(f.data / "mail.db"), "db");
  EXPECT_FALSE(std::filesystem::exists(f.data / "mail.db-wal"));
}

TEST(PreviousStore, NothingIsCopiedWhenBothFoldersHoldAStore) {
  PreviousFolders f;
  testing::write_file(f.previous / "mail.db", "old");
  testing::write_file(f.previous / "mail.db-wal", "old wal");
  testing::write_file(f.data / "mail.db", "current");
  copy_previous_store(f.data);
  EXPECT_EQ(testing::read_file(f.data / "mail.db"), "current");
  // A write-ahead log belongs to one database, so the old one must not land beside the current
  // `mail.db`, even though no file of that name is in the way.
  EXPECT_FALSE(std::filesystem::exists(f.data / "mail.db-wal"));
}

TEST(PreviousStore, AFailedCopyLeavesNoPartialStoreAndIsTriedAgain) {
  PreviousFolders f;
  testing::write_file(f.previous / "mail.db", "db");
  // A folder where the journal should be cannot be copied as a file.
  std::filesystem::create_directories(f.previous / "mail.db-wal");
  std::filesystem::create_directories(f.data);
  testing::LogCapture capture;

  copy_previous_store(f.data);
  // Empty, not just without the journal: a `mail.db` left behind would count as a store at the
  // next start, and the copy would never be tried again.
  EXPECT_TRUE(std::filesystem::is_empty(f.data));
  EXPECT_NE(capture.text().find("[WARN] could not move mail.db-wal: "), std::string::npos) << capture.text();

  std::filesystem::remove(f.previous / "mail.db-wal");
  testing::write_file(f.previous / "mail.db-wal", "wal");
  copy_previous_store(f.data);
  EXPECT_EQ(testing::read_file(f.data / "mail.db"), "db");
  EXPECT_EQ(testing::read_file(f.data / "mail.db-wal"), "wal");
}

TEST(PreviousStore, ACopiedStoreOpensWithItsMail) {
  PreviousFolders f;
  {
    auto old = open_app_state(f.previous);
    ASSERT_TRUE(old);
    auto g = db::lock_db(*(*old)->db);
    ASSERT_TRUE(g->exec("INSERT INTO accounts(id, email) VALUES(4, 'me@example.org')"));
  }
  // Only the new folder is passed in, so finding the account proves that opening makes the copy
  // itself. Id 4 is not one a fresh table would give its first row.
  auto state = open_app_state(f.data);
  log::install_file(nullptr);
  ASSERT_TRUE(state);
  auto g = db::lock_db_reader(*(*state)->db_reader);
  EXPECT_EQ(scalar(g.conn(), "SELECT id FROM accounts"), 4);
}

}  // namespace
}  // namespace tovrel
