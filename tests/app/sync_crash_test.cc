// The real program against a private Dovecot, killed with SIGKILL at random moments of its
// first synchronisation of a few thousand messages, then started again and left to finish:
// every server message must be stored exactly once and the conversation summary must equal a
// full rebuild. Each run uses its own seed (TOVREL_CRASH_SEED) and prints it.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <signal.h>

#include <cstdlib>
#include <random>
#include <thread>

#include "db/connection.h"
#include "db/migrations.h"
#include "db/thread_sum.h"
#include "harness/child_process.h"
#include "harness/dovecot.h"
#include "harness/dovecot_account.h"
#include "harness/store_fixture.h"
#include "harness/temp_dir.h"
#include "harness/test_ca.h"
#include "platform/secrets.h"

namespace tovrel {
namespace {

using testing::ChildProcess;
using testing::TempDir;
using testing::wait_until;
using namespace std::chrono_literals;

constexpr int kInbox = 3000;  // more than a first sync takes, so the backfill has work too
constexpr int kArchive = 400;
constexpr int kKills = 3;

// A message of a conversation: every fourth one starts a thread, the others answer the one
// before, so threads are joined through In-Reply-To and References.
std::string message(const std::string& folder, int n) {
  const std::string id = folder + "-" + std::to_string(n) + "@example.org";
  const int root = n - n % 4;
  std::string refs;
  for (int k = root; k < n; ++k) refs += "<" + folder + "-" + std::to_string(k) + "@example.org> ";
  std::string m = "From: Sender " + std::to_string(n % 7) + " <s" + std::to_string(n % 7) +
                  "@example.org>\r\n"
                  "To: alice@example.org\r\n"
                  "Subject: " +
                  std::string(n % 4 == 0 ? "" : "Re: ") + "topic " + std::to_string(root) +
                  "\r\n"
                  "Message-ID: <" +
                  id +
                  ">\r\n"
                  "Date: Mon, 1 Jan 2024 10:00:00 +0000\r\n";
  if (n % 4 != 0) {
    m += "In-Reply-To: <" + folder + "-" + std::to_string(n - 1) + "@example.org>\r\n";
    m += "References: " + refs + "\r\n";
  }
  m += "\r\nThe text of message " + std::to_string(n) + " in " + folder + ".\r\n";
  return m;
}

std::vector<std::string> messages(const std::string& folder, int count) {
  std::vector<std::string> out;
  for (int n = 0; n < count; ++n) out.push_back(message(folder, n));
  return out;
}

std::string rows(db::Connection& conn, const std::string& sql) { return db::testing::query_rows(conn, sql); }

std::int64_t count(const std::filesystem::path& db, const std::string& sql) {
  auto conn = db::Connection::open(db, db::Connection::OpenMode::kReadOnly);
  if (!conn) return -1;
  auto st = conn->prepare(sql);
  if (!st) return -1;
  auto row = st->step();
  return row && *row ? st->column_int(0) : -1;
}

TEST(SyncCrash, EveryServerMessageIsStoredOnceAfterKillsDuringTheFirstSync) {
  const char* seed_text = std::getenv("TOVREL_CRASH_SEED");
  const unsigned seed = seed_text != nullptr ? static_cast<unsigned>(std::atoi(seed_text)) : std::random_device{}();
  std::printf("seed %u\n", seed);
  std::mt19937 rng(seed);

  testing::Dovecot dovecot;
  dovecot.add_user("alice", "secret");
  dovecot.write_maildir("alice", "INBOX", messages("inbox", kInbox));
  dovecot.write_maildir("alice", "Archive", messages("archive", kArchive), "S");

  TempDir home;
  const auto data = home / "data/com.tovrel.app";
  std::filesystem::create_directories(data);
  const auto store = data / "mail.db";
  {
    auto conn = db::Connection::open(store, db::Connection::OpenMode::kReadWriteCreate);
    ASSERT_TRUE(conn);
    ASSERT_TRUE(db::prepare_schema(*conn));
    ASSERT_TRUE(testing::add_dovecot_account(*conn, dovecot, "Test", "Archive"));
  }
  ASSERT_TRUE(platform::store_secret(1, "secret"));

  auto env = testing::program_environment(home.path());
  env["SSL_CERT_FILE"] = dovecot.ca_file().string();
  const auto output = home / "output.txt";
  auto start = [&] {
    // A killed program's bus name goes with its connection; the next start must not find it.
    wait_until([] { return !testing::bus_name_taken("com.tovrel.app"); });
    return std::make_unique<ChildProcess>(std::vector<std::string>{TOVREL_BINARY}, env, output);
  };
  const std::string all_stored = "SELECT count(*) FROM messages";

  // Each kill comes when a randomly chosen number of messages has been stored, so that it
  // falls inside the synchronisation whatever the machine's speed.
  for (int k = 0; k < kKills; ++k) {
    const auto stored = static_cast<int>(std::max<std::int64_t>(count(store, all_stored), 0));
    if (stored >= kInbox + kArchive - 1) break;
    auto app = start();
    const int target = std::uniform_int_distribution<int>(stored + 1, kInbox + kArchive - 1)(rng);
    wait_until([&] { return count(store, all_stored) >= target; }, 60s);
    ::kill(app->pid(), SIGKILL);
    app->wait(10s);
    std::printf("killed at %d with %lld messages stored\n", target, static_cast<long long>(count(store, all_stored)));
  }

  // The last start must be up (its signal handling in place) before the end is judged, as
  // the killed runs may already have stored everything.
  auto started = [&] {
    const std::string log = testing::read_file(data / "tovrel.log");
    std::size_t n = 0;
    for (auto p = log.find("started\n"); p != std::string::npos; p = log.find("started\n", p + 1)) ++n;
    return n;
  };
  const std::size_t starts_before = started();
  auto app = start();
  const bool finished = wait_until(
      [&] {
        return started() > starts_before && count(store, all_stored) == kInbox + kArchive &&
               count(store, "SELECT count(*) FROM folders WHERE oldest_uid<>1") == 0;
      },
      180s);
  EXPECT_EQ(app->terminate(), 0) << testing::read_file(output);
  std::printf("%s", testing::read_file(data / "tovrel.log").c_str());
  ASSERT_TRUE(finished) << count(store, all_stored) << " stored\n" << testing::read_file(data / "tovrel.log");

  auto conn = db::Connection::open(store, db::Connection::OpenMode::kReadWriteCreate);
  ASSERT_TRUE(conn);
  // Exactly the server's UIDs (a fresh Maildir numbers them from 1), each once, each with its
  // search row.
  for (const auto& [folder, n] : {std::pair{"INBOX", kInbox}, std::pair{"Archive", kArchive}}) {
    EXPECT_EQ(rows(*conn, std::string("SELECT count(*), count(DISTINCT uid), min(uid), max(uid), count(DISTINCT "
                                      "message_id) FROM messages WHERE folder='") +
                              folder + "'"),
              fmt::format("{0}|{0}|1|{0}|{0}", n))
        << folder;
  }
  EXPECT_EQ(rows(*conn, "SELECT count(*) FROM msg_fts"), fmt::format("{}", kInbox + kArchive));
  // The threads as the references make them: every conversation has its four messages.
  EXPECT_EQ(
      rows(*conn, "SELECT count(*) FROM (SELECT thread_id FROM messages GROUP BY thread_id HAVING count(*) != 4)"),
      "0");

  const std::string summary = rows(*conn, "SELECT * FROM thread_sum ORDER BY account_id, thread_id");
  ASSERT_TRUE(db::rebuild_thread_sum(*conn));
  EXPECT_EQ(rows(*conn, "SELECT * FROM thread_sum ORDER BY account_id, thread_id"), summary);
}

}  // namespace
}  // namespace tovrel
