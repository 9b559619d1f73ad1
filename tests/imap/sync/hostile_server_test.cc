// A server that answers correctly at first and then misbehaves in one way: a scripted TLS
// server on loopback plays each transcript to a signed-in session, and the outcome is what the
// program makes of it. Nothing may crash, spin, fill memory or keep an account offline for ever.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "db/accounts.h"
#include "engine/env.h"
#include "engine/imap_mail_session.h"
#include "engine/stall_status.h"
#include "harness/imap_fixture.h"
#include "harness/log_capture.h"
#include "harness/script_server.h"
#include "harness/sync_fixture.h"
#include "imap/sync/sync_folder.h"

namespace tovrel::imap {
namespace {

using namespace std::chrono_literals;
using testing::ScriptServer;
using Step = ScriptServer::Step;

// The process's peak resident memory in bytes (VmHWM), 0 when it cannot be read.
std::uint64_t peak_memory() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

std::string literal(const std::string& bytes) { return "{" + std::to_string(bytes.size()) + "}\r\n" + bytes; }

std::string select_answer(int exists) {
  return fmt::format(
      "* {} EXISTS\r\n* OK [UIDVALIDITY 5] ok\r\n* OK [UIDNEXT {}] ok\r\n{{tag}} OK [READ-WRITE] done\r\n", exists,
      exists + 1);
}

// The first sync's summary listing of messages 1..n, each `size` bytes.
std::string summaries(int n, int size = 100) {
  std::string out;
  for (int i = 1; i <= n; ++i) out += fmt::format("* {0} FETCH (UID {0} FLAGS () RFC822.SIZE {1})\r\n", i, size);
  return out + "{tag} OK done\r\n";
}

std::string body_answer(int seq, int uid, const std::string& message) {
  return fmt::format("* {} FETCH (UID {} FLAGS () INTERNALDATE \"01-Jan-2024 10:00:00 +0000\" BODY[] {})\r\n", seq, uid,
                     literal(message));
}

// A FETCH answer that carries, unasked, a BODYSTRUCTURE of multiparts nested `depth` deep.
std::string nested_structure(int depth) {
  std::string structure = "(\"text\" \"plain\" NIL NIL NIL \"7bit\" 5 1)";
  for (int i = 0; i < depth; ++i) structure = "(" + structure + " \"mixed\")";
  return "* 1 FETCH (UID 1 BODYSTRUCTURE " + structure + ")\r\n";
}

std::string many_exists(int n) {
  std::string out;
  out.reserve(static_cast<std::size_t>(n) * 12);
  for (int i = 0; i < n; ++i) out += "* 1 EXISTS\r\n";
  return out;
}

// A listing with a folder name holding CR LF, and two holding NUL (a literal and a quoted
// string), between good ones.
const std::string kOddListing = "* LIST (\\HasNoChildren) \"/\" INBOX\r\n* LIST (\\HasNoChildren) \"/\" " +
                                literal("Bad\r\nOne") + "\r\n* LIST (\\HasNoChildren) \"/\" " +
                                literal(std::string("Nul\0Two", 7)) + "\r\n* LIST (\\HasNoChildren) \"/\" Nul\r\n" +
                                "* LIST (\\HasNoChildren) \"/\" " + std::string("\"Q\0\"", 4) +
                                "\r\n* LIST (\\HasNoChildren) \"/\" Archive\r\n{tag} OK done\r\n";

enum class Action {
  kSyncInbox,    // one sync of INBOX, as an engine round runs it
  kListFolders,  // the engine's folder listing, twice
};

struct HostileCase {
  const char* name;
  Action action;
  std::vector<Step> steps;                // after the sign-in; the server then stays silent
  std::string error;                      // empty: the action succeeds
  std::string stored;                     // the INBOX UIDs stored afterwards
  std::vector<std::string> folders = {};  // kListFolders: what the listing holds
  bool quick = false;                     // the failure comes within a second, not at a limit
                                          // (a case that moves megabytes is not held to it)
};
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

const HostileCase kCases[] = {
    {"deep_nesting_is_a_parse_error_not_a_crash",
     Action::kSyncInbox,
     {Step::expect_line(), Step::send(select_answer(1)), Step::expect_line(),
      Step::send(nested_structure(20000) + summaries(1))},
     "the server's answer to FETCH nests lists deeper than 100 levels",
     "",
     {},
     true},
    {"modest_nesting_is_read",
     Action::kSyncInbox,
     {Step::expect_line(), Step::send(select_answer(1)), Step::expect_line(),
      Step::send(nested_structure(20) + summaries(1)), Step::expect_line(),
      Step::send(body_answer(1, 1, test_message(1)) + "{tag} OK done\r\n")},
     "",
     "1"},
    {"half_a_literal_then_the_end_is_a_lost_connection",
     Action::kSyncInbox,
     {Step::expect_line(), Step::send(select_answer(1)), Step::expect_line(), Step::send(summaries(1, 322)),
      Step::expect_line(),
      Step::send("* 1 FETCH (UID 1 FLAGS () INTERNALDATE \"01-Jan-2024 10:00:00 +0000\" BODY[] {322}\r\n" +
                 std::string(161, 'x')),
      Step::close()},
     "connection lost",
     "",
     {},
     true},
    {"a_literal_of_4_gb_then_the_end_is_refused_at_once",
     Action::kSyncInbox,
     {Step::expect_line(), Step::send(select_answer(1)), Step::expect_line(), Step::send(summaries(1, 322)),
      Step::expect_line(),
      Step::send("* 1 FETCH (UID 1 FLAGS () INTERNALDATE \"01-Jan-2024 10:00:00 +0000\" BODY[] {4294967295}\r\nxx"),
      Step::close()},
     "the server's answer to UID FETCH announced a message of 4294967295 bytes, more than the 67109186 bytes expected",
     "",
     {},
     true},
    {"a_million_untagged_lines_pass_the_cap",
     Action::kSyncInbox,
     {Step::expect_line(), Step::send(many_exists(1'000'000) + select_answer(1))},
     "the server's answer to SELECT is larger than 64 MB"},
    {"a_repeated_uid_is_stored_once",
     Action::kSyncInbox,
     {Step::expect_line(), Step::send(select_answer(2)), Step::expect_line(), Step::send(summaries(2)),
      Step::expect_line(),
      Step::send(body_answer(1, 1, test_message(1)) + body_answer(1, 1, test_message(7)) +
                 body_answer(2, 2, test_message(2)) + body_answer(1, 1, test_message(8)) + "{tag} OK done\r\n")},
     "",
     "1,2"},
    {"a_folder_name_with_a_line_break_is_passed_over",
     Action::kListFolders,
     {Step::expect_line(), Step::send(kOddListing), Step::expect_line(), Step::send(kOddListing)},
     "",
     "",
     {"INBOX", "Nul", "Archive"}},
};

class HostileServer : public ::testing::TestWithParam<HostileCase> {
 protected:
  HostileServer() {
    t.exec("INSERT INTO accounts(id, name, email) VALUES(1, 'Work', 'alice@example.org')");
    auto g = db::lock_db(*t.state->db);
    auto a = db::load_account(g.conn(), 1);
    EXPECT_TRUE(a && *a);
    if (a && *a) account = **a;
  }

  std::string stored_uids() {
    return t.value(
        "SELECT ifnull(group_concat(uid), '') FROM (SELECT uid FROM messages WHERE folder='INBOX' ORDER BY uid)");
  }

  testing::TestCa ca;
  testing::TrustFile trust{ca.ca_file()};
  testing::TestState t;
  db::Account account;
};

TEST_P(HostileServer, LeavesTheProgramUpAndTheStoreWhole) {
  const HostileCase& c = GetParam();
  testing::LogCapture log;
  std::vector<Step> script = signed_in_then(c.steps);
  script.push_back(Step::hold());
  ScriptServer server(script, &ca);
  auto s = connect_imap(
      {.id = 1, .username = "alice", .host = "localhost", .port = server.port(), .security = "ssl", .auth = "password"},
      "secret");
  ASSERT_TRUE(s) << error_text(s.error());
  (*s)->set_read_limit(20s);
  const std::uint64_t peak_before = peak_memory();
  const auto started = std::chrono::steady_clock::now();

  Result<void> outcome;
  if (c.action == Action::kSyncInbox) {
    auto r = sync_folder(**s, t.db(), account, {.folder = "INBOX", .role = "inbox"});
    if (!r) outcome = std::unexpected(std::move(r).error());
  } else {
    engine::ImapMailSession session(std::move(*s), account.id);
    auto listed = session.list_folders();
    if (!listed) {
      outcome = std::unexpected(std::move(listed).error());
    } else {
      std::vector<std::string> names;
      for (const auto& f : *listed) names.push_back(f.name);
      EXPECT_EQ(names, c.folders);
      // Once, and whole: the CR, LF and NUL of the names are written as escapes.
      const std::string text = log.text();
      EXPECT_NE(text.find("passing over the folder \"Bad\\r\\nOne\": its name holds a line break or NUL byte"),
                std::string::npos)
          << text;
      EXPECT_NE(text.find("passing over the folder \"Nul\\0Two\""), std::string::npos) << text;
      EXPECT_NE(text.find("passing over the folder \"Q\\0\""), std::string::npos) << text;
      auto again = session.list_folders();
      ASSERT_TRUE(again) << error_text(again.error());
      EXPECT_EQ(again->size(), 3u);
      const std::string after = log.text();
      EXPECT_EQ(after.find("Bad\\r\\nOne", after.find("Bad\\r\\nOne") + 1), std::string::npos) << after;
    }
  }
  const auto took = std::chrono::steady_clock::now() - started;

  if (c.error.empty()) {
    EXPECT_TRUE(outcome) << error_text(outcome.error());
  } else {
    ASSERT_FALSE(outcome);
    EXPECT_NE(error_text(outcome.error()).find(c.error), std::string::npos) << error_text(outcome.error());
    // The session cannot go on after any of these: its owner drops it and connects again.
    EXPECT_TRUE(outcome.error().is_connection()) << error_text(outcome.error());
  }
  if (c.quick) EXPECT_LT(took, 1s);
  EXPECT_EQ(stored_uids(), c.stored);
  if (c.stored == "1,2") EXPECT_EQ(t.value("SELECT subject FROM messages WHERE uid=1"), "message 1");
  // What libetpan holds of an answer stays within the answer's budget and what it costs to hold.
  EXPECT_LT(peak_memory() - peak_before, std::uint64_t{256} << 20);
}

INSTANTIATE_TEST_SUITE_P(Imap, HostileServer, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A huge literal announced and then silence: once the read has waited, the session says what
// it is waiting for, and the read limit still ends the wait.
TEST(HostileServerStall, TellsWhatAStalledReadWaitsFor) {
  testing::TestCa ca;
  testing::TrustFile trust{ca.ca_file()};
  ScriptServer server(signed_in_then({Step::expect_line(), Step::send(select_answer(1)), Step::expect_line(),
                                      Step::send("* 1 FETCH (UID 1 BODY[] {900000}\r\nabc"), Step::hold()}),
                      &ca);
  auto s = connect_imap({.id = 1, .username = "alice", .host = "localhost", .port = server.port(), .security = "ssl"},
                        "secret");
  ASSERT_TRUE(s) << error_text(s.error());
  std::vector<std::optional<std::string>> told;
  (*s)->set_stall_notice(100ms, [&](std::optional<std::string> waiting) { told.push_back(std::move(waiting)); });
  ASSERT_TRUE((*s)->select("INBOX", /*condstore=*/false));
  (*s)->set_read_limit(2s);
  auto r = (*s)->uid_fetch_bodies(SequenceSet::from(1), [](FetchedMessage&&) -> Result<void> { return {}; });
  ASSERT_FALSE(r);
  EXPECT_EQ(error_text(r.error()), "Connection timed out");
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0], std::optional<std::string>("the rest of a message (899997 bytes to go)"));
}

// The engine's part: while the read stalls, the account's status says what it waits for, and
// the status it replaced comes back when the server sends again.
TEST(HostileServerStall, TheAccountStatusTellsOfTheStallAndComesBack) {
  testing::TestCa ca;
  testing::TrustFile trust{ca.ca_file()};
  testing::TestState t;
  t.exec("INSERT INTO accounts(id, name, email) VALUES(1, 'Work', 'alice@example.org')");
  db::Account account;
  {
    auto g = db::lock_db(*t.state->db);
    account = **db::load_account(g.conn(), 1);
  }
  const std::string message = test_message(1);
  ScriptServer server(
      signed_in_then({Step::expect_line(), Step::send(select_answer(1)), Step::expect_line(),
                      Step::send("* 1 FETCH (UID 1 FLAGS () BODY[] {" + std::to_string(message.size()) + "}\r\n" +
                                 message.substr(0, 10)),
                      Step::wait_go(), Step::send(message.substr(10) + ")\r\n{tag} OK done\r\n"), Step::hold()}),
      &ca);
  auto s = connect_imap({.id = 1, .username = "alice", .host = "localhost", .port = server.port(), .security = "ssl"},
                        "secret");
  ASSERT_TRUE(s) << error_text(s.error());
  ASSERT_TRUE((*s)->select("INBOX", /*condstore=*/false));

  const engine::EngineEnv& env = t.env();
  env.set_status(1, "progress", 3, 50, "Syncing Work");
  auto status_of_work = [&] {
    for (const auto& st : t.state->engines.statuses())
      if (st.acc == 1) return st;
    return engine::SyncStatus{};
  };
  std::vector<engine::SyncStatus> seen;
  std::thread watcher([&] {
    // Once the stall shows, the server sends the rest.
    testing::wait_until([&] { return status_of_work().state == "syncing"; });
    seen.push_back(status_of_work());
    server.go();
  });
  Result<void> r;
  {
    engine::StallStatus stall(**s, env, account, 1s);
    r = (*s)->uid_fetch_bodies(SequenceSet::from(1), [](FetchedMessage&&) -> Result<void> { return {}; });
  }
  watcher.join();
  EXPECT_TRUE(r) << error_text(r.error());
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].message,
            fmt::format("Work: nothing received for 1 s, waiting for the rest of a message ({} bytes to go)",
                        message.size() - 10));
  EXPECT_EQ(status_of_work(), (engine::SyncStatus{1, "progress", 3, 50, "Syncing Work"}));
}

}  // namespace
}  // namespace tovrel::imap
