/*
 * Checks the writer and reader connections of one database file, the guards that hand them out,
 * and the transactions and statements run through them. Store opens a writer, prepares the schema
 * under its lock and then opens a reader on the same file. Tests change data through a lock_db
 * guard and often count rows through the reader, which sees committed work only. The lock tests
 * drive a manual clock and read captured log text, so long holds need no real waiting.
 */
#include "db/handle.h"

#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "db/migrations.h"
#include "harness/child_process.h"
#include "harness/log_capture.h"
#include "harness/manual_clock.h"
#include "harness/temp_dir.h"

namespace tovrel::db {
namespace {

using tovrel::testing::LogCapture;
using tovrel::testing::TempDir;

struct Store {
  // Declared before the handles so that it is destroyed after them; the connections are gone
  // before the directory object is.
  TempDir dir;
  std::shared_ptr<DbHandle> writer;
  std::shared_ptr<DbHandle> reader;
  Store() {
    writer = open_writer(dir / "mail.db").value();
    {
      auto g = lock_db(*writer);
      EXPECT_TRUE(prepare_schema(g.conn()));
    }
    reader = open_reader(dir / "mail.db").value();
  }
};

// Tests call this on the reader while they hold the writer's guard, which works because the two
// handles do not share a lock.
std::int64_t count_settings(DbHandle& h) {
  auto g = lock_db_reader(h);
  auto st = g->prepare("SELECT count(*) FROM settings");
  EXPECT_TRUE(st->step().value());
  return st->column_int(0);
}

std::string pragma(DbHandle& h, const char* name) {
  auto g = lock_db_reader(h);
  auto st = g->prepare(std::string("PRAGMA ") + name);
  EXPECT_TRUE(st->step().value());
  return st->column_text(0);
}

TEST(Connections, WriterAndReaderAreConfigured) {
  Store s;
  EXPECT_EQ(pragma(*s.writer, "journal_mode"), "wal");
  EXPECT_EQ(pragma(*s.writer, "synchronous"), "1");  // NORMAL
  EXPECT_EQ(pragma(*s.writer, "busy_timeout"), "5000");
  EXPECT_EQ(pragma(*s.reader, "busy_timeout"), "5000");
  EXPECT_EQ(pragma(*s.reader, "query_only"), "1");
}

TEST(Connections, AWriteThroughTheReaderFails) {
  Store s;
  // query_only makes SQLite refuse the insert, so the mistake shows up as an error and not as a
  // write that bypasses the writer's lock.
  auto g = lock_db_reader(*s.reader);
  auto r = g->exec("INSERT INTO settings(key, value) VALUES('prefs', '{}')");
  ASSERT_FALSE(r);
  EXPECT_NE(error_text(r.error()).find("readonly"), std::string::npos) << error_text(r.error());
}

TEST(Connections, TheReaderSeesTheLastCommitWhileAWriteIsUnderWay) {
  Store s;
  auto g = lock_db(*s.writer);
  auto tx = Transaction::begin(g.conn());
  ASSERT_TRUE(g->exec("INSERT INTO settings(key, value) VALUES('a', '1')"));
  // In WAL mode a reader keeps seeing the last commit and is not blocked by the open write, so the
  // count is 0 here and 1 after the commit.
  EXPECT_EQ(count_settings(*s.reader), 0);
  ASSERT_TRUE(tx->commit());
  EXPECT_EQ(count_settings(*s.reader), 1);
}

// The WAL is copied into the database by the checkpoint thread, not by the commit that filled
// it: the database file receives a commit's pages with no further commit. And while the writer
// keeps writing, the WAL stays bounded.
TEST(Connections, TheWalIsCheckpointedOffTheWritersCommits) {
  Store s;
  const auto db_file = s.dir / "mail.db";
  const auto wal_file = s.dir / "mail.db-wal";
  const std::string blob(400'000, 'x');
  auto write = [&](int blobs) {
    auto g = lock_db(*s.writer);
    ASSERT_TRUE(in_transaction(g.conn(), Transaction::Mode::kImmediate, [&]() -> Result<void> {
      for (int i = 0; i < blobs; ++i) {
        auto st = TOVREL_TRY(g->prepare("INSERT INTO blobs(b) VALUES(?1)"));
        TOVREL_TRY(st.bind_blob(1, blob).run());
      }
      return {};
    }));
  };
  {
    auto g = lock_db(*s.writer);
    ASSERT_TRUE(g->exec("CREATE TABLE blobs(b BLOB)"));
  }
  // Measured after the table exists, so the growth below comes from the blobs.
  const auto before = std::filesystem::file_size(db_file);
  write(12);  // about 1,200 pages: a checkpoint is due
  // The 12 blobs hold 4.8 MB. Growth beyond 4 MB means that most of them were copied into the
  // database file although the test commits nothing while it waits.
  EXPECT_TRUE(tovrel::testing::wait_until([&] { return std::filesystem::file_size(db_file) > before + 4'000'000; }))
      << std::filesystem::file_size(db_file);

  for (int n = 0; n < 60; ++n) write(1);  // 24 MB more, a transaction at a time
  // The 60 blobs alone are 24 MB, so a WAL that was never reused would be larger than this.
  EXPECT_LT(std::filesystem::file_size(wal_file), 24'000'000u);
  auto g = lock_db_reader(*s.reader);
  auto st = g->prepare("SELECT count(*), sum(length(b)) FROM blobs");
  ASSERT_TRUE(st && st->step().value());
  // 12 from the first write and 60 from the loop: no row was lost while pages moved from the WAL
  // to the database.
  EXPECT_EQ(st->column_int(0), 72);
  EXPECT_EQ(st->column_int(1), 72 * 400'000);
}

TEST(WriteLock, ASlowHolderIsLoggedWithItsPlace) {
  Store s;
  testing::ManualClock clock;
  s.writer->use_clock(&clock);
  LogCapture capture;
  int line = 0;
  {
    line = __LINE__ + 1;  // the place the guard records is the next line
    // The inner block matters: the message is written when the guard ends, so the guard must be
    // gone before the captured text is read.
    auto g = lock_db(*s.writer);
    clock.advance(std::chrono::milliseconds(320));
  }
  const std::regex want(R"(\[INFO\] database write lock held (\d+) ms at tests/db/handle_test\.cc:(\d+)\n)");
  std::smatch m;
  const std::string text = capture.text();
  ASSERT_TRUE(std::regex_search(text, m, want)) << text;
  EXPECT_GE(std::stoi(m[1]), 300);
  EXPECT_EQ(std::stoi(m[2]), line);
}

TEST(WriteLock, QuickHoldersReadersAndQuietLevelsLogNothing) {
  Store s;
  testing::ManualClock clock;
  s.writer->use_clock(&clock);
  s.reader->use_clock(&clock);
  LogCapture capture;
  {
    auto g = lock_db(*s.writer);
    // One millisecond below the 300 at which a hold is logged.
    clock.advance(std::chrono::milliseconds(299));
  }
  {
    auto g = lock_db_reader(*s.reader);
    // Long enough to be logged for a writer, but holding the reader blocks no writes and is not
    // reported.
    clock.advance(std::chrono::milliseconds(320));
  }
  log::set_max_level(log::Level::kWarn);
  {
    auto g = lock_db(*s.writer);
    // Also a long hold, but the message has level INFO and is dropped once the maximum level is
    // WARN.
    clock.advance(std::chrono::milliseconds(320));
  }
  EXPECT_EQ(capture.text(), "");
}

TEST(WriteLock, HoldersTakeTurns) {
  Store s;
  std::atomic<int> inside{0};
  std::atomic<bool> overlap{false};
  auto work = [&] {
    for (int i = 0; i < 50; ++i) {
      auto g = lock_db(*s.writer);
      // fetch_add returns the count before the addition, so anything but 0 means that the other
      // thread is inside as well.
      if (inside.fetch_add(1) != 0) overlap = true;
      ASSERT_TRUE(g->exec("INSERT OR REPLACE INTO settings(key, value) VALUES('k', 'v')"));
      // The count must drop while the guard is still held. If the lock were released first, the
      // other thread could enter, see 1 and report an overlap that never happened.
      inside.fetch_sub(1);
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_FALSE(overlap);
}

// A holder that stops half-way must not leave its work for the next holder to commit.
TEST(WriteLock, ATransactionLeftOpenIsRolledBackWhenTheHolderEnds) {
  Store s;
  LogCapture capture;
  {
    auto g = lock_db(*s.writer);
    ASSERT_TRUE(g->exec("BEGIN; INSERT INTO settings(key, value) VALUES('half', 'done')"));
  }
  {
    auto g = lock_db(*s.writer);
    EXPECT_FALSE(g->in_transaction());
    // SQLite does not nest BEGIN, so this would fail if the first holder's transaction were still
    // open.
    ASSERT_TRUE(g->exec("BEGIN; INSERT INTO settings(key, value) VALUES('mine', '1'); COMMIT"));
  }
  auto g = lock_db_reader(*s.reader);
  auto st = g->prepare("SELECT group_concat(key) FROM settings");
  ASSERT_TRUE(st->step().value());
  EXPECT_EQ(st->column_text(0), "mine");
  EXPECT_NE(capture.text().find("[WARN] rolling back a transaction left open at tests/db/handle_test.cc:"),
            std::string::npos);
}

Result<void> failing_step(Connection& conn) {
  auto tx = TOVREL_TRY(Transaction::begin(conn));
  TOVREL_TRY(conn.exec("INSERT INTO settings(key, value) VALUES('a', '1')"));
  // The error makes TOVREL_TRY return before the commit. The transaction object is then destroyed
  // uncommitted, which also undoes the first insert, though that one had succeeded.
  TOVREL_TRY(conn.exec("INSERT INTO settings(key, value) VALUES('a', '2')"));  // duplicate key
  return tx.commit();
}

TEST(Transactions, AnEarlyReturnRollsBack) {
  Store s;
  {
    auto g = lock_db(*s.writer);
    ASSERT_FALSE(failing_step(g.conn()));
    EXPECT_FALSE(g->in_transaction());
  }
  EXPECT_EQ(count_settings(*s.reader), 0);
}

TEST(Transactions, TheClosureFormCommitsValuesAndRollsBackErrors) {
  Store s;
  auto g = lock_db(*s.writer);
  auto ok = in_transaction(g.conn(), Transaction::Mode::kImmediate, [&]() -> Result<int> {
    TOVREL_TRY(g->exec("INSERT INTO settings(key, value) VALUES('kept', '1')"));
    return 7;
  });
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, 7);
  auto bad = in_transaction(g.conn(), Transaction::Mode::kDeferred, [&]() -> Result<void> {
    TOVREL_TRY(g->exec("INSERT INTO settings(key, value) VALUES('dropped', '1')"));
    return fail("changed my mind");
  });
  ASSERT_FALSE(bad);
  EXPECT_EQ(error_text(bad.error()), "changed my mind");
  // Only 'kept' is stored; returning an error from the second closure rolled back its insert, and
  // the error text reached the caller unchanged.
  EXPECT_EQ(count_settings(*s.reader), 1);
}

TEST(Statements, NumberedParametersAndTheCache) {
  Store s;
  auto g = lock_db(*s.writer);
  for (int i = 0; i < 20; ++i) {
    auto st = g->cached("INSERT INTO settings(key, value) VALUES(?1, ?2)");
    ASSERT_TRUE(st);
    // The value has a quote and SQL text in it, and must arrive as data. Each lease ends with its
    // loop pass, so the next pass can take the same statement and bind new values.
    ASSERT_TRUE((*st)->bind(1, "k" + std::to_string(i)).bind(2, "it's; DROP TABLE settings").run());
  }
  auto st = g->prepare("SELECT count(*) FROM settings WHERE value=?1");
  ASSERT_TRUE(st->bind(1, "it's; DROP TABLE settings").step().value());
  EXPECT_EQ(st->column_int(0), 20);
}

TEST(Statements, ABindOutOfRangeIsReported) {
  Store s;
  auto g = lock_db(*s.writer);
  auto st = g->prepare("SELECT ?1");
  // The statement has a single parameter. bind returns the statement for chaining and cannot
  // report the failure itself, so the error is kept until step.
  auto r = st->bind(2, 5).step();
  ASSERT_FALSE(r);
  EXPECT_NE(error_text(r.error()).find("binding a parameter failed"), std::string::npos);
}

}  // namespace
}  // namespace tovrel::db
