// The connection's statement cache: leases that outlive many other statements, two leases of
// one text, and the cache shrinking back once the leases end.
#include "db/connection.h"

#include <sqlite3.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "harness/temp_dir.h"

namespace tovrel::db {
namespace {

struct Db {
  tovrel::testing::TempDir dir;
  Connection conn = Connection::open(dir / "cache.db", Connection::OpenMode::kReadWriteCreate).value();
  Db() { EXPECT_TRUE(conn.exec("CREATE TABLE t(v TEXT); INSERT INTO t(v) VALUES('a'), ('b'), ('c')")); }

  // Prepared statements alive on the connection, cached or not.
  int live_statements() const {
    int n = 0;
    for (sqlite3_stmt* st = sqlite3_next_stmt(conn.raw(), nullptr); st != nullptr;
         st = sqlite3_next_stmt(conn.raw(), st))
      ++n;
    return n;
  }
  // Takes and runs `count` statements of distinct texts, each lease ending at once.
  void take_others(int count) {
    for (int i = 0; i < count; ++i) {
      auto st = conn.cached(fmt::format("SELECT {} + ?1", i));
      ASSERT_TRUE(st);
      ASSERT_TRUE((*st)->bind(1, 1).step().value());
      EXPECT_EQ((*st)->column_int(0), i + 1);
    }
  }
};

std::string next_value(Statement& st) {
  auto row = st.step();
  if (!row) return "error: " + error_text(row.error());
  return *row ? st.column_text(0) : "done";
}

TEST(StatementCache, ALeaseOutlivesTwentyOtherStatements) {
  Db db;
  auto held = db.conn.cached("SELECT v FROM t WHERE v >= ?1 ORDER BY v");
  ASSERT_TRUE(held);
  (*held)->bind(1, "a");
  EXPECT_EQ(next_value(**held), "a");
  db.take_others(20);
  // The half-stepped query goes on where it stopped.
  EXPECT_EQ(next_value(**held), "b");
  EXPECT_EQ(next_value(**held), "c");
  EXPECT_EQ(next_value(**held), "done");
}

TEST(StatementCache, GrowsWhileLeasesAreLiveAndShrinksBackAfter) {
  Db db;
  std::vector<StatementLease> leases;
  for (int i = 0; i < 20; ++i) {
    auto st = db.conn.cached(fmt::format("SELECT 'held {}'", i));
    ASSERT_TRUE(st);
    leases.push_back(std::move(*st));
  }
  db.take_others(5);
  EXPECT_EQ(db.live_statements(), 20);  // every leased one, none of the others
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(leases[i]->step().value());
    EXPECT_EQ(leases[i]->column_text(0), fmt::format("held {}", i));
  }
  leases.clear();
  EXPECT_EQ(db.live_statements(), 16);
  db.take_others(30);
  EXPECT_EQ(db.live_statements(), 16);
}

TEST(StatementCache, TwoLeasesOfOneTextDoNotShareAStatement) {
  Db db;
  const char* sql = "SELECT v FROM t ORDER BY v";
  auto first = db.conn.cached(sql);
  ASSERT_TRUE(first);
  EXPECT_EQ(next_value(**first), "a");
  {
    auto second = db.conn.cached(sql);
    ASSERT_TRUE(second);
    EXPECT_EQ(next_value(**second), "a");
    EXPECT_EQ(next_value(**second), "b");
    EXPECT_EQ((*first)->column_text(0), "a");
  }
  EXPECT_EQ(next_value(**first), "b");
  EXPECT_EQ(db.live_statements(), 2);  // the second one stays cached for the next taker
}

}  // namespace
}  // namespace tovrel::db
