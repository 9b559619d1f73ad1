/*
 * Checks how the program reads its request to forget stored secrets and how far up the account ids
 * that request reaches. The bound is the highest account id in the store plus 50, or plain 50 when
 * the store gives no usable id.
 */
#include "app/entry.h"

#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "db/migrations.h"
#include "harness/temp_dir.h"

namespace tovrel {
namespace {

TEST(ArgumentScan, ForgetSecretsOnlyAsTheExactWord) {
  struct Case {
    std::vector<const char*> args;
    bool forget;
  } cases[] = {
      {{"tovrel"}, false},
      {{"tovrel", "--forget-secrets"}, true},
      {{"tovrel", "--autostart", "--forget-secrets"}, true},
      {{"tovrel", "--Forget-Secrets"}, false},
      {{"tovrel", "--forget-secrets=yes"}, false},
      {{"tovrel", "--autostart"}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wants_forget_secrets(c.args), c.forget) << c.args.back();
  }
}

// Creates a store holding one account with the given id. It returns void because the ASSERT macros
// need that; a failed one ends only this helper, not the calling test.
void store_with_highest_account(const std::filesystem::path& db, std::int64_t id) {
  auto conn = db::Connection::open(db, db::Connection::OpenMode::kReadWriteCreate);
  ASSERT_TRUE(conn);
  ASSERT_TRUE(db::prepare_schema(*conn));
  auto st = conn->prepare("INSERT INTO accounts(id, name) VALUES(?1, 'a')");
  ASSERT_TRUE(st);
  ASSERT_TRUE(st->bind(1, id).run());
}

TEST(ForgetUpperBound, HighestAccountPlusFifty) {
  // With 7 the bound is 7 + 50 = 57. A negative id counts as no account, so -4 gives 50, not 46.
  // At the top of the range, max - 50 still reaches max exactly, while max - 10 would overflow and
  // falls back to 50.
  struct Case {
    const char* name;
    std::int64_t highest;
    std::int64_t want;
  } cases[] = {
      {"seven", 7, 57},
      {"one_hundred_twenty", 120, 170},
      {"negative", -4, 50},
      {"near_the_largest", std::numeric_limits<std::int64_t>::max() - 10, 50},
      {"just_fits", std::numeric_limits<std::int64_t>::max() - 50, std::numeric_limits<std::int64_t>::max()},
  };
  for (const Case& c : cases) {
    // A new folder for each case, so that a higher id from an earlier row cannot decide the
    // result.
    testing::TempDir dir;
    store_with_highest_account(dir / "mail.db", c.highest);
    EXPECT_EQ(forget_upper_bound(dir / "mail.db"), c.want) << c.name;
  }
}

TEST(ForgetUpperBound, FiftyWithoutAStoreAndTheStoreIsNotCreated) {
  testing::TempDir dir;
  EXPECT_EQ(forget_upper_bound(dir / "mail.db"), 50);
  EXPECT_FALSE(std::filesystem::exists(dir / "mail.db"));
}

TEST(ForgetUpperBound, FiftyForAnEmptyOrForeignStore) {
  testing::TempDir dir;
  {
    auto conn = db::Connection::open(dir / "empty.db", db::Connection::OpenMode::kReadWriteCreate);
    ASSERT_TRUE(db::prepare_schema(*conn));
    conn = db::Connection::open(dir / "mail.db", db::Connection::OpenMode::kReadWriteCreate);
    ASSERT_TRUE(conn->exec("CREATE TABLE unrelated(x)"));
  }
  EXPECT_EQ(forget_upper_bound(dir / "empty.db"), 50);  // no account rows
  EXPECT_EQ(forget_upper_bound(dir / "mail.db"), 50);   // no accounts table
  testing::write_file(dir / "junk.db", "this is not a database file at all, just text");
  EXPECT_EQ(forget_upper_bound(dir / "junk.db"), 50);
}

}  // namespace
}  // namespace tovrel
