// Contact suggestions on a seeded store: the list builder's weights and names, the ranking
// of matches (a table of typed texts and the answers), and the cache's rebuilds.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "convs/contact_suggestions.h"
#include "convs/contacts.h"
#include "db/accounts.h"
#include "harness/test_state.h"
#include "lib/clock.h"

namespace tovrel::convs {
namespace {

constexpr std::int64_t kDay = 86400;

// Gives each test a fresh store with one account and helpers that write mail rows straight into
// the messages table.
class ContactsTest : public ::testing::Test {
 protected:
  // This is the first account saved, so it gets the id 1 that mail() writes into its rows. The
  // display name is only blanks, which makes the account name Work the one to show, and "word" is
  // an alias entry that is no address.
  ContactsTest() {
    db::Account a;
    a.name = "Work";
    a.display_name = "  ";
    a.email = "alice@example.org";
    a.aliases = "ALIAS@Example.org, word";
    a.imap_host = "localhost";
    auto g = db::lock_db(t.db());
    EXPECT_TRUE(db::save_account_row(g.conn(), a));
  }

  // One stored copy.
  void mail(const std::string& folder, const std::string& role, const std::string& from_name,
            const std::string& from_email, const std::string& to_json, std::int64_t age_days,
            const std::string& message_id) {
    // The values go into the SQL text as they are, so test data must not contain a single quote.
    // The thread id is made from the message id, so copies of one message share a thread.
    t.exec(fmt::format(
        "INSERT INTO messages(account_id,folder,role,message_id,thread_id,from_name,from_email,to_json,date) "
        "VALUES(1,'{}','{}','{}','t-{}','{}','{}','{}',{})",
        folder, role, message_id, message_id, from_name, from_email, to_json, now - age_days * kDay));
  }
  // Message ids are built from the address and the counter, so a second call for the same address
  // starts again with the same ids.
  void received(const std::string& name, const std::string& email, int times, std::int64_t age_days = 0) {
    for (int i = 0; i < times; ++i)
      mail("INBOX", "inbox", name, email, "[]", age_days, fmt::format("{}-{}@x", email, i));
  }

  // A failed call is reported as a test failure and then reads as an empty list, so the caller's
  // comparison still runs.
  std::vector<std::string> emails(const std::string& q, ContactCache& cache) {
    auto r = suggest_contacts(t.reader(), stale, q, cache);
    EXPECT_TRUE(r) << error_text(r.error());
    std::vector<std::string> out;
    if (r)
      for (const Contact& c : *r) out.push_back(c.email);
    return out;
  }

  // Taken from the real clock, since suggest_contacts is not handed a time, and read once so that
  // all ages in a test count from the same moment.
  const std::int64_t now = unix_time_now();
  testing::TestState t;
  std::atomic<bool> stale{false};
};

TEST_F(ContactsTest, WeightsAndNamesFollowTheCorrespondence) {
  const std::string to = R"([{"name":"Carol Smith","email":"Carol@Foo.org"},{"name":"","email":"alice@example.org"}])";
  mail("Sent", "sent", "Alice", "alice@example.org", to, 45, "s1");
  mail("Label", "other", "Alice", "alice@example.org", to, 45, "s1");
  // The newer message has no name and the older one does. The contact must end up as Bob Old, so
  // an empty name does not hide an earlier one.
  received("", "bob@x.org", 1, 0);
  received("Bob Old", "bob@x.org", 1, 400);
  // The display name here is itself an address and must not be taken as a name.
  received("someone@else.org", "named@x.org", 1, 0);
  received("Shop", "noreply@shop.com", 1, 0);

  auto g = db::lock_db_reader(t.reader());
  auto built = build_contacts(g.conn(), now);
  ASSERT_TRUE(built) << error_text(built.error());
  std::map<std::string, Contact> by_email;
  for (const Contact& c : *built) by_email[c.email] = c;

  ASSERT_TRUE(by_email.contains("carol@foo.org"));
  EXPECT_EQ(by_email["carol@foo.org"].count, 1);  // the copy in the label folder counts once
  EXPECT_NEAR(by_email["carol@foo.org"].weight, 2.505, 1e-9);
  EXPECT_EQ(by_email["carol@foo.org"].name, "Carol Smith");
  EXPECT_EQ(by_email["bob@x.org"].name, "Bob Old");
  EXPECT_NEAR(by_email["bob@x.org"].weight, 0.95 + 0.002, 1e-9);
  EXPECT_EQ(by_email["named@x.org"].name, "");
  EXPECT_FALSE(by_email.contains("noreply@shop.com"));
  ASSERT_TRUE(by_email.contains("alice@example.org"));  // addressed by the user: kept
  // The recipient entry has an empty name, so the name comes from the account and not from the
  // sender name Alice.
  EXPECT_EQ(by_email["alice@example.org"].name, "Work");
  EXPECT_FALSE(by_email.contains("alias@example.org"));
}

TEST_F(ContactsTest, OwnAddressesAreTheEmailAndAliasesWithAnAtSign) {
  db::Account a;
  a.email = " Alice@Example.org ";
  a.aliases = "ALIAS@Example.org, word;second@x.org\nthird@y.org";
  // Commas, semicolons and line feeds all separate aliases. The account's own email comes first,
  // and each address is trimmed and lower-cased.
  EXPECT_EQ(account_addresses(a),
            (std::vector<std::string>{"alice@example.org", "alias@example.org", "second@x.org", "third@y.org"}));
}

struct RankCase {
  std::string q;
  std::vector<std::string> emails;
};

TEST_F(ContactsTest, MatchesRankPrefixFirstThenByWeight) {
  mail("Sent", "sent", "Alice", "alice@example.org", R"([{"name":"Carol Smith","email":"carol@foo.org"}])", 45, "s1");
  received("Dave", "dave@carol.net", 1);
  received("Mia Carolsen", "mia@zz.org", 2);
  // Three messages outweigh those of Mia and Dave, yet this address comes last for "carol" because
  // the text sits inside a word. Mia matches at the start of a name word and Dave at the start of
  // the domain, and between those two the weight decides.
  received("X", "xcarol@q.org", 3);
  received("Shop", "noreply@carolshop.com", 5);
  // Seven senders with one to seven messages each: the answer stops at six, so sam1 with the least
  // weight drops out.
  for (int i = 1; i <= 7; ++i) received(fmt::format("Sam {}", i), fmt::format("sam{}@s.org", i), i);
  // One cache serves all the cases, so the mail must be stored before the first query builds the
  // list.
  ContactCache cache;
  const RankCase cases[] = {
      {"Carol", {"carol@foo.org", "mia@zz.org", "dave@carol.net", "xcarol@q.org"}},
      {"  CAROL  ", {"carol@foo.org", "mia@zz.org", "dave@carol.net", "xcarol@q.org"}},
      {"smith", {"carol@foo.org"}},
      {"zz", {"mia@zz.org"}},
      {"noreply", {}},
      {"alias", {}},
      {"sam", {"sam7@s.org", "sam6@s.org", "sam5@s.org", "sam4@s.org", "sam3@s.org", "sam2@s.org"}},
      {"   ", {}},
  };
  for (const RankCase& c : cases) EXPECT_EQ(emails(c.q, cache), c.emails) << "q=" << c.q;
}

TEST_F(ContactsTest, TheListIsRebuiltInTheBackgroundWhenOldOrStale) {
  auto clock = std::chrono::steady_clock::now();
  // The cache reads the time through this reference, so moving clock ages the list without
  // waiting.
  ContactCache cache([&] { return clock; });
  stale = false;
  received("Dave", "dave@d.org", 1);
  // The first query builds the list within the call itself, and the rebuild counter is still 0
  // afterwards.
  EXPECT_EQ(emails("dave", cache), std::vector<std::string>{"dave@d.org"});
  received("Erin", "erin@d.org", 1);

  // At 119 seconds the old list still answers, without Erin. One second more reaches the limit of
  // 120.
  clock += std::chrono::seconds(119);
  EXPECT_EQ(emails("erin", cache), std::vector<std::string>{});
  EXPECT_EQ(cache.rebuilds_started(), 0);
  clock += std::chrono::seconds(1);
  // The answers of these two calls are not checked, because the rebuild may or may not have
  // finished by then. Together they may start only one.
  emails("erin", cache);
  emails("erin", cache);
  EXPECT_EQ(cache.rebuilds_started(), 1);
  ASSERT_TRUE(cache.wait_idle(std::chrono::seconds(20)));
  EXPECT_EQ(emails("erin", cache), std::vector<std::string>{"erin@d.org"});

  received("Finn", "finn@d.org", 1);
  // The clock has not moved since the last rebuild, so the flag alone must cause this one.
  stale = true;
  emails("finn", cache);
  EXPECT_EQ(cache.rebuilds_started(), 2);
  // Looked at before wait_idle, so the flag must be cleared by the time the call returns, without
  // waiting for the rebuild to end.
  EXPECT_FALSE(stale);
  ASSERT_TRUE(cache.wait_idle(std::chrono::seconds(20)));
  EXPECT_EQ(emails("finn", cache), std::vector<std::string>{"finn@d.org"});
}

}  // namespace
}  // namespace tovrel::convs
