/*
 * Checks how accounts are saved and listed against a temporary store with the real schema.
 * Store::save wraps save_account_row, which inserts or updates depending on the account's id, and
 * the tests then read the result through list_accounts or plain SQL. They pin which fields a save
 * may change, how the list is ordered, when a new address causes the thread summary to be rebuilt,
 * and that one unreadable row fails the whole listing.
 */
#include "db/accounts.h"

#include <gtest/gtest.h>

#include "db/migrations.h"
#include "harness/store_fixture.h"

namespace tovrel::db {
namespace {

using testing::TempStore;

struct Store : TempStore {
  Store() { EXPECT_TRUE(prepare_schema(conn)); }
  std::int64_t save(const Account& a) {
    auto id = save_account_row(conn, a);
    EXPECT_TRUE(id) << error_text(id.error());
    // A failed save is reported by the line above, and the test then goes on with -1 as the id.
    return id.value_or(-1);
  }
};

// Leaves id and auth at their defaults: the first makes a save insert a row, the second lets tests
// see auth become "password".
Account sample(std::string email) {
  Account a;
  a.name = "Work";
  a.display_name = "Ann Lee";
  a.email = std::move(email);
  a.color = "#ff0000";
  a.adapt = true;
  a.provider = "imap";
  a.imap_host = "imap.example.org";
  a.imap_port = 993;
  a.imap_security = "tls";
  a.smtp_host = "smtp.example.org";
  a.smtp_port = 587;
  a.smtp_security = "starttls";
  a.append_sent = true;
  a.sort = 99;  // ignored on insert
  return a;
}

TEST(Accounts, InsertPlacesLastAndMendsAnEmptyAuth) {
  Store s;
  const std::int64_t first = s.save(sample("a@example.org"));
  const std::int64_t second = s.save(sample("b@example.org"));
  auto list = list_accounts(s.conn);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].id, first);
  EXPECT_EQ((*list)[0].sort, 1);
  EXPECT_EQ((*list)[1].sort, 2);
  EXPECT_EQ((*list)[0].auth, "password");
  Account want = sample("a@example.org");
  want.id = first;
  want.sort = 1;
  want.auth = "password";
  // Comparing the whole struct also catches a column that is written but not read back, or two
  // columns that are swapped.
  EXPECT_EQ((*list)[0], want);

  // After a reorder that numbers from 0, a new account still goes last.
  s.exec("UPDATE accounts SET sort=0 WHERE id=" + std::to_string(second) +
         "; UPDATE accounts SET sort=1 WHERE id=" + std::to_string(first));
  const std::int64_t third = s.save(sample("c@example.org"));
  EXPECT_EQ(s.rows("SELECT id FROM accounts ORDER BY sort, id"),
            std::to_string(second) + "\n" + std::to_string(first) + "\n" + std::to_string(third));
}

TEST(Accounts, EqualSortsAreListedById) {
  Store s;
  // The rows go in as 5, 3, 4, so insertion order cannot pass for the right answer: 4 comes first
  // with sort 0, then 3 and 5 share sort 1.
  s.exec("INSERT INTO accounts(id, sort) VALUES(5, 1), (3, 1), (4, 0)");
  auto list = list_accounts(s.conn);
  ASSERT_TRUE(list);
  std::vector<std::int64_t> ids;
  for (auto& a : *list) ids.push_back(a.id);
  EXPECT_EQ(ids, (std::vector<std::int64_t>{4, 3, 5}));
}

TEST(Accounts, UpdateKeepsSortAndFolders) {
  Store s;
  Account a = sample("a@example.org");
  a.auth = "google";
  a.id = s.save(a);
  s.exec(
      "UPDATE accounts SET sort=7, archive_folder='Archive', junk_folder='Spam', sent_folder='Sent', "
      "drafts_folder='Drafts'");
  a.name = "Renamed";
  // This sort and the archive folder below must not reach the row; the 7 and 'Archive' set by SQL
  // above stay. The emptied auth does reach it, and is stored as "password" in place of "google".
  a.sort = 1;
  a.archive_folder = "Other";
  a.auth = "";
  EXPECT_EQ(s.save(a), a.id);
  EXPECT_EQ(s.rows("SELECT name, sort, archive_folder, junk_folder, sent_folder, drafts_folder, auth FROM accounts"),
            "Renamed|7|Archive|Spam|Sent|Drafts|password");
}

TEST(Accounts, UpdateOfAMissingIdChangesNothing) {
  Store s;
  Account a = sample("a@example.org");
  a.id = 42;
  // The update matches no row, yet the save succeeds and hands back 42, so a caller cannot tell
  // from the result that nothing was stored.
  EXPECT_EQ(s.save(a), 42);
  EXPECT_EQ(s.rows("SELECT count(*) FROM accounts"), "0");
}

// The summary's archive flag depends on the account's own address.
TEST(Accounts, AnAddressChangeRebuildsTheSummaryUnlessOnlyAsciiCaseChanged) {
  // Only A to Z are folded when the addresses are compared. Ä and ä therefore count as different,
  // and so does a single trailing space.
  struct Case {
    const char* name;
    const char* old_email;
    const char* new_email;
    bool rebuilt;
  } cases[] = {
      {"ascii_case_only", "Ann@Example.org", "ann@EXAMPLE.ORG", false},
      {"same_address", "ann@example.org", "ann@example.org", false},
      {"other_address", "ann@example.org", "bob@example.org", true},
      {"non_ascii_case", "ÄNN@example.org", "änn@example.org", true},
      {"different_length", "ann@example.org", "ann@example.org ", true},
  };
  for (const Case& c : cases) {
    Store s;
    Account a = sample(c.old_email);
    a.id = s.save(a);
    // The message has no date, so a rebuilt summary gets 0 as its last value. The -5 set below is
    // a mark that survives only if no rebuild took place.
    s.exec("INSERT INTO messages(account_id, folder, role, uid, message_id, thread_id, from_email) VALUES(" +
           std::to_string(a.id) + ", 'Archive', 'archive', 1, 'm', 't', 'x@example.net')");
    s.exec("UPDATE thread_sum SET last=-5");  // a rebuild recomputes it
    a.email = c.new_email;
    s.save(a);
    EXPECT_EQ(s.rows("SELECT last FROM thread_sum"), c.rebuilt ? "0" : "-5") << c.name;
  }
}

TEST(Accounts, ARowThatCannotBeReadFailsTheListing) {
  // SQLite column types are affinities, so the table accepts all of these values: 993.5 stays a
  // real number and the blob stays a blob. The range and type checks have to happen on reading.
  struct Case {
    const char* name;
    const char* change;
    const char* error_part;
  } cases[] = {
      {"port_out_of_range", "UPDATE accounts SET imap_port=70000", "imap_port"},
      {"negative_port", "UPDATE accounts SET smtp_port=-1", "smtp_port"},
      {"port_not_an_integer", "UPDATE accounts SET imap_port=993.5", "imap_port"},
      {"text_holding_a_blob", "UPDATE accounts SET name=x'00ff'", "name"},
  };
  for (const Case& c : cases) {
    Store s;
    s.save(sample("a@example.org"));
    s.save(sample("b@example.org"));
    // Row 1 stays readable, which shows that the listing fails as a whole and does not return the
    // good rows without the bad one.
    s.exec(std::string(c.change) + " WHERE id=2");
    auto list = list_accounts(s.conn);
    ASSERT_FALSE(list) << c.name;
    EXPECT_NE(error_text(list.error()).find(c.error_part), std::string::npos) << error_text(list.error());
  }
}

}  // namespace
}  // namespace tovrel::db
