// Conversations as a table: messages stored one after the other, and the thread each landed in.
#include "db/threading.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/messages.h"
#include "db/migrations.h"
#include "harness/store_fixture.h"

namespace tovrel::db {
namespace {

// One message to store. Only the fields that decide its thread are given; the test fills in the
// rest the same way for each arrival.
struct Arrival {
  std::int64_t account;
  std::string folder;
  std::string message_id;  // "" for a message without Message-ID
  std::vector<std::string> refs;
  std::vector<std::string> in_reply_to;
};

struct ThreadCase {
  const char* name;
  std::vector<Arrival> arrivals;
  // Must have as many entries as arrivals, since the two lists are compared whole.
  std::vector<std::string> threads;  // the thread_id of each arrival, in order
};

// The stored references are tried in header order, then In-Reply-To: with "gone@x", "b@x", "a@x"
// the reply lands in b@x, although a@x was stored first. When nothing related is stored, the first
// reference names the thread. So r@x with references q@x and p@x opens thread q@x, and p@x,
// arriving later with no headers of its own, is led there by the reference row that r@x left
// behind.
const ThreadCase kThreads[] = {
    {"lone_message_keys_its_own_thread", {{1, "INBOX", "a@x", {}, {}}}, {"a@x"}},
    {"reply_joins_its_stored_parent_through_references",
     {{1, "INBOX", "p@x", {}, {}}, {1, "INBOX", "r@x", {"p@x"}, {"p@x"}}},
     {"p@x", "p@x"}},
    {"reply_joins_through_in_reply_to_alone",
     {{1, "INBOX", "p@x", {"root@x"}, {}}, {1, "INBOX", "r@x", {}, {"p@x"}}},
     {"root@x", "root@x"}},
    {"first_stored_reference_wins_in_header_order",
     {{1, "INBOX", "a@x", {}, {}}, {1, "INBOX", "b@x", {}, {}}, {1, "INBOX", "r@x", {"gone@x", "b@x", "a@x"}, {}}},
     {"a@x", "b@x", "b@x"}},
    {"references_come_before_in_reply_to",
     {{1, "INBOX", "a@x", {}, {}}, {1, "INBOX", "b@x", {}, {}}, {1, "INBOX", "r@x", {"a@x"}, {"b@x"}}},
     {"a@x", "b@x", "a@x"}},
    {"reply_before_its_parent_is_filed_under_the_root_the_parent_finds",
     {{1, "INBOX", "r@x", {"p@x"}, {"p@x"}}, {1, "INBOX", "p@x", {}, {}}},
     {"p@x", "p@x"}},
    {"late_root_and_middle_join_an_early_deep_reply",
     {{1, "INBOX", "r2@x", {"root@x", "r1@x"}, {"r1@x"}},
      {1, "INBOX", "root@x", {}, {}},
      {1, "INBOX", "r1@x", {"root@x"}, {"root@x"}}},
     {"root@x", "root@x", "root@x"}},
    {"parent_finds_its_reply_through_the_reference_rows",
     {{1, "INBOX", "r@x", {"q@x", "p@x"}, {"p@x"}}, {1, "INBOX", "p@x", {}, {}}},
     {"q@x", "q@x"}},
    {"threads_cross_folders",
     {{1, "Sent", "p@x", {}, {}}, {1, "INBOX", "r@x", {"p@x"}, {"p@x"}}, {1, "Archive", "r2@x", {}, {"r@x"}}},
     {"p@x", "p@x", "p@x"}},
    {"threads_never_cross_accounts",
     {{1, "INBOX", "p@x", {"root@x"}, {}}, {2, "INBOX", "r@x", {"p@x"}, {"p@x"}}},
     {"root@x", "p@x"}},
    {"in_reply_to_keys_the_thread_without_references", {{1, "INBOX", "r@x", {}, {"gone@x"}}}, {"gone@x"}},
    {"message_without_id_keys_its_local_id", {{3, "INBOX", "", {}, {}}}, {"local-3-INBOX-0@mailclient"}},
    {"repeated_reference_ids_do_no_harm",
     {{1, "INBOX", "p@x", {}, {}}, {1, "INBOX", "r@x", {"p@x", "p@x"}, {"p@x"}}, {1, "INBOX", "s@x", {}, {"r@x"}}},
     {"p@x", "p@x", "p@x"}},
    {"second_copy_of_a_message_joins_the_first",
     {{1, "INBOX", "a@x", {"root@x"}, {}}, {1, "Archive", "a@x", {"root@x"}, {}}},
     {"root@x", "root@x"}},
};

class Threading : public ::testing::TestWithParam<ThreadCase> {};

TEST_P(Threading, FilesEachArrival) {
  testing::TempStore store;
  ASSERT_TRUE(prepare_schema(store.conn));
  std::vector<std::string> got;
  for (const Arrival& a : GetParam().arrivals) {
    ParsedMessage m;
    // An empty id leaves the field at its default, so store_message has to make up a local one.
    if (!a.message_id.empty()) m.message_id = a.message_id;
    m.refs = a.refs;
    m.in_reply_to = a.in_reply_to;
    // The role stays "inbox" even for Sent and Archive, so only the folder name varies between the
    // copies.
    MessageCopy copy{.account_id = a.account, .folder = a.folder, .role = "inbox"};
    auto id = store_message(store.conn, copy, m);
    // Stops the case at the first failed store, because *id below is valid only on success.
    ASSERT_TRUE(id) << error_text(id.error());
    // Read straight after each store, so the table states the thread a message got on arrival,
    // before later messages came in.
    got.push_back(store.rows("SELECT thread_id FROM messages WHERE id=" + std::to_string(*id)));
  }
  EXPECT_EQ(got, GetParam().threads);
}

INSTANTIATE_TEST_SUITE_P(Db, Threading, ::testing::ValuesIn(kThreads),
                         [](const auto& info) { return std::string(info.param.name); });

// The lookups of threading.cc, each of which must search its own index by both columns.
TEST(ChooseThread, LooksUpOnlyThroughTheIndexes) {
  testing::TempStore store;
  ASSERT_TRUE(prepare_schema(store.conn));
  // The statements are written out here, not taken from threading.cc, so a lookup changed there
  // must be changed here too. INDEXED BY makes SQLite refuse the first one outright if msg_mid
  // cannot serve it.
  const char* lookups[] = {
      "SELECT thread_id FROM messages INDEXED BY msg_mid WHERE account_id=1 AND message_id='a' LIMIT 1",
      "SELECT thread_id FROM messages WHERE account_id=1 AND thread_id='a' LIMIT 1",
      "SELECT thread_id FROM msg_refs WHERE account_id=1 AND ref_id='a' LIMIT 1",
  };
  for (const char* sql : lookups) {
    const std::string plan = store.rows(std::string("EXPLAIN QUERY PLAN ") + sql);
    // SQLite describes an index search by its bound columns, as in "(account_id=? AND
    // message_id=?)". A search by account alone has no " AND " after the "=?", and a full scan has
    // neither, so both fail here.
    EXPECT_NE(plan.find("=? AND "), std::string::npos) << sql << "\n" << plan;
  }
}

}  // namespace
}  // namespace tovrel::db
