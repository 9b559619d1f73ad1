// The real program with two accounts: a good one on a private Dovecot, and one on a scripted
// server that signs in correctly and then misbehaves in one way, to every connection the
// program makes. Throughout, and again after a restart while the server still misbehaves: the
// program stays up, get_status answers within 2 s, the process stays under 600 MB, the good
// account syncs all its mail, and the odd account shows what went wrong and tries again.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <string>
#include <vector>

#include "db/accounts.h"
#include "db/connection.h"
#include "db/migrations.h"
#include "harness/dovecot.h"
#include "harness/dovecot_account.h"
#include "harness/page_actions.h"
#include "harness/program_page.h"
#include "harness/script_server.h"
#include "harness/test_ca.h"
#include "harness/webdriver.h"
#include "platform/secrets.h"

namespace tovrel {
namespace {

using nlohmann::json;
using testing::ScriptServer;
using testing::WebDriver;
using Step = ScriptServer::Step;
using namespace std::chrono_literals;

constexpr int kGoodMessages = 6;
constexpr std::uint64_t kMemoryCeiling = std::uint64_t{600} << 20;

// The peak resident memory of process `pid` in bytes (VmHWM); 0 when it cannot be read.
std::uint64_t peak_memory(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

std::string nested_structure(int depth) {
  std::string structure = "(\"text\" \"plain\" NIL NIL NIL \"7bit\" 5 1)";
  for (int i = 0; i < depth; ++i) structure = "(" + structure + " \"mixed\")";
  return "* 1 FETCH (UID 1 BODYSTRUCTURE " + structure + ")\r\n";
}

std::string many_exists(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "* 1 EXISTS\r\n";
  return out;
}

struct OddCase {
  const char* name;
  std::vector<Step> answer_to_list;  // the server's answer to the program's first command
  const char* shown;                 // what the odd account's status then says
};
void PrintTo(const OddCase& c, std::ostream* os) { *os << c.name; }

const OddCase kOdd[] = {
    {"deep_nesting",
     {Step::send(nested_structure(20000) + "{tag} OK done\r\n"), Step::hold()},
     "the server's answer to LIST nests lists deeper than 100 levels"},
    {"half_a_literal_then_the_end",
     {Step::send("* 1 FETCH (UID 1 BODY[] {322}\r\n" + std::string(161, 'x')), Step::close()},
     "connection lost"},
    {"a_literal_of_4_gb_then_the_end",
     {Step::send("* 1 FETCH (UID 1 BODY[] {4294967295}\r\nxx"), Step::close()},
     "the server's answer to LIST is larger than 64 MB"},
    {"endless_untagged_lines",
     {Step::send(many_exists(1'000'000)), Step::hold()},
     "the server's answer to LIST is larger than 64 MB"},
    {"a_line_without_end",
     {Step::send("* OK " + std::string(std::size_t{40} << 20, 'x')), Step::hold()},
     "the server's answer to LIST holds a line longer than 32 MB"},
};

class OddServer : public ::testing::TestWithParam<OddCase> {
 protected:
  static inline testing::Dovecot* dovecot = nullptr;

  static void SetUpTestSuite() {
    dovecot = new testing::Dovecot();
    dovecot->add_user("alice", "secret");
    for (int i = 1; i <= kGoodMessages; ++i) {
      dovecot->deliver("alice", "INBOX",
                       "From: Kim <kim@friends.example>\r\nTo: alice@example.org\r\nSubject: Good " +
                           std::to_string(i) + "\r\nMessage-ID: <good" + std::to_string(i) +
                           "@friends.example>\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\n\r\nHello.\r\n");
    }
  }
  static void TearDownTestSuite() { delete dovecot; }

  // Both accounts in a fresh store, both passwords in the keyring, both CAs trusted.
  std::string prepare(const ScriptServer& server) {
    std::filesystem::create_directories(home.data_dir());
    auto conn = db::Connection::open(home.data_dir() / "mail.db", db::Connection::OpenMode::kReadWriteCreate);
    if (!conn || !db::prepare_schema(*conn) || !testing::add_dovecot_account(*conn, *dovecot, "Good")) return "store";
    db::Account odd = testing::dovecot_account(*dovecot, "Odd");
    odd.email = "odd@example.org";
    odd.imap_port = server.port();
    if (!db::save_account_row(*conn, odd)) return "the odd account";
    if (!platform::store_secret(1, "secret") || !platform::store_secret(2, "secret")) return "the passwords";
    std::ofstream(trusted) << testing::read_file(dovecot->ca_file()) << testing::read_file(ca.ca_file());
    return "";
  }

  // Watches the running program until the good account has synced all its mail and the odd
  // one has failed on its server `connections` times in all, asking get_status all along.
  void watch(WebDriver& wd, ScriptServer& server, int connections) {
    const pid_t pid = testing::bus_name_owner_pid("com.tovrel.app");
    ASSERT_GT(pid, 0);
    std::string last;
    const bool settled = testing::wait_until(
        [&] {
          const auto asked = std::chrono::steady_clock::now();
          const testing::Outcome status = testing::invoke(wd, "get_status");
          EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s);
          EXPECT_TRUE(status.ok) << status;
          EXPECT_LT(peak_memory(pid), kMemoryCeiling);
          if (!status.ok) return false;
          last = status.value.dump();
          bool good = false, odd = false;
          for (const json& a : status.value["accounts"]) {
            if (a["acc"] == 1) good = a["state"] == "ok";
            if (a["acc"] == 2)
              odd = a["state"] == "offline" &&
                    a["message"].get<std::string>().find(GetParam().shown) != std::string::npos;
          }
          const bool synced = testing::page(wd, "document.querySelectorAll('#rows .row').length") == kGoodMessages;
          return good && odd && synced && server.clients() >= connections;
        },
        90s);
    EXPECT_TRUE(settled) << last << "\n" << testing::read_file(home.data_dir() / "tovrel.log");
    EXPECT_GT(peak_memory(pid), 0u);
  }

  testing::TestCa ca;
  testing::Home home;
  std::filesystem::path trusted = home.dir / "trusted.pem";
};

TEST_P(OddServer, KeepsTheProgramUpAndTheGoodAccountSyncing) {
  std::vector<Step> script{Step::tls(), Step::send("* OK ready\r\n"), Step::expect_line(),
                           Step::send("{tag} OK signed in\r\n"), Step::expect_line()};
  script.insert(script.end(), GetParam().answer_to_list.begin(), GetParam().answer_to_list.end());
  ScriptServer server(script, &ca, 0, /*every_client=*/true);
  const std::string failed = prepare(server);
  ASSERT_EQ(failed, "") << "could not store " << failed;

  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    std::string why;
    auto wd = testing::start_program(home, why, {{"SSL_CERT_FILE", trusted.string()}});
    ASSERT_NE(wd, nullptr) << why;
    // The first run sees the odd server fail twice: the program reconnects after a failure.
    watch(*wd, server, run == 1 ? 2 : 3);
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Program, OddServer, ::testing::ValuesIn(kOdd),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovrel
