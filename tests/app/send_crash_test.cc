// The real program with 20 messages due in its outbox, killed with SIGKILL at random moments
// while it delivers them to an SMTP server of the test's own, then started again and left to
// finish: every message must reach the server, none of them twice (but for one the server took
// in the moment before the program could hear of it). Each run uses its own seed
// (TOVREL_CRASH_SEED) and prints it.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "db/accounts.h"
#include "db/connection.h"
#include "db/migrations.h"
#include "db/outbox.h"
#include "drafts/draft.h"
#include "harness/child_process.h"
#include "harness/dovecot.h"
#include "harness/sink_account.h"
#include "harness/smtp_sink.h"
#include "harness/temp_dir.h"
#include "platform/secrets.h"
#include "send/delivery_journal.h"

namespace tovrel {
namespace {

using testing::ChildProcess;
using testing::SmtpSink;
using testing::TempDir;
using testing::wait_until;
using namespace std::chrono_literals;

constexpr int kMessages = 20;
constexpr int kKills = 3;

// "crash 7" and the like.
std::string subject_of(const SmtpSink::Message& m) {
  const auto at = m.bytes.find("\r\nSubject: ");
  if (at == std::string::npos) return "";
  const auto from = at + 11;
  return m.bytes.substr(from, m.bytes.find("\r\n", from) - from);
}

// The subject of every delivered message, with how often it came.
std::map<std::string, int> subjects(const SmtpSink& sink) {
  std::map<std::string, int> out;
  for (const auto& m : sink.messages()) {
    if (auto s = subject_of(m); !s.empty()) ++out[s];
  }
  return out;
}

TEST(SendCrash, EveryDueMessageIsDeliveredOnceAfterKillsWhileSending) {
  const char* seed_text = std::getenv("TOVREL_CRASH_SEED");
  const unsigned seed = seed_text != nullptr ? static_cast<unsigned>(std::atoi(seed_text)) : std::random_device{}();
  std::printf("seed %u\n", seed);
  std::mt19937 rng(seed);

  testing::Dovecot dovecot;
  dovecot.add_user("alice", "secret");
  SmtpSink sink(dovecot.cert_file(), dovecot.key_file(), SmtpSink::Mode::kStartTls, {.behaviour = "slow"});

  TempDir home;
  const auto data = home / "data/com.tovrel.app";
  std::filesystem::create_directories(data);
  const auto store = data / "mail.db";
  {
    auto conn = db::Connection::open(store, db::Connection::OpenMode::kReadWriteCreate);
    ASSERT_TRUE(conn);
    ASSERT_TRUE(db::prepare_schema(*conn));
    const auto id = db::save_account_row(*conn, testing::sink_account(dovecot, sink.port(), "starttls"));
    ASSERT_TRUE(id) << error_text(id.error());
    for (int n = 0; n < kMessages; ++n) {
      drafts::Draft d{.acc = *id,
                      .mode = "new",
                      .to = "bob@example.net",
                      .subject = "crash " + std::to_string(n),
                      .body_text = "message " + std::to_string(n)};
      ASSERT_TRUE(db::insert_outbox(*conn, *id, drafts::write_draft_json(d), 0));
    }
  }
  ASSERT_TRUE(platform::store_secret(1, "secret"));

  auto env = testing::program_environment(home.path());
  env["SSL_CERT_FILE"] = dovecot.ca_file().string();
  const auto output = home / "output.txt";
  auto start = [&] {
    wait_until([] { return !testing::bus_name_taken("com.tovrel.app"); });
    return std::make_unique<ChildProcess>(std::vector<std::string>{TOVREL_BINARY}, env, output);
  };
  const std::string waiting = "SELECT count(*) FROM outbox";

  // Each kill comes at a random moment after the first delivery of its run, within the time
  // the remaining messages take (0.1 s each at the server).
  // A kill that falls after the server took a message but before the program heard its answer
  // leaves nothing behind to tell: SMTP cannot say so, and the next start sends that message
  // again. Such a message is known by its row: neither removed from the outbox nor named in
  // the delivery journal when the program died. Only it may arrive twice.
  std::set<std::string> unheard;
  for (int k = 0; k < kKills; ++k) {
    const auto left = testing::count_rows(store, waiting);
    if (left <= 1) break;
    const std::size_t delivered = sink.messages().size();
    auto app = start();
    wait_until([&] { return sink.messages().size() > delivered; }, 60s);
    const int pause_ms = std::uniform_int_distribution<int>(0, static_cast<int>(left) * 100)(rng);
    std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
    ::kill(app->pid(), SIGKILL);
    app->wait(10s);
    std::printf("killed %d ms into run %d: %zu delivered, %lld waiting\n", pause_ms, k + 1, sink.messages().size(),
                static_cast<long long>(testing::count_rows(store, waiting)));
    const auto got = sink.messages();
    if (got.empty()) continue;
    const std::string last = subject_of(got.back());
    const auto row = std::stoll(last.substr(last.find(' ') + 1)) + 1;  // rows were inserted in order
    const std::string journal = testing::read_file(data / send::kDeliveryJournalName);
    const bool kept = testing::count_rows(store, "SELECT count(*) FROM outbox WHERE id=" + std::to_string(row)) > 0;
    if (kept && journal.find(std::to_string(row) + "\n") == std::string::npos) {
      std::printf("the kill came before the program heard that the server took \"%s\"\n", last.c_str());
      unheard.insert(last);
    }
  }

  auto app = start();
  const bool finished = wait_until([&] { return testing::count_rows(store, waiting) == 0; }, 120s);
  EXPECT_EQ(app->terminate(), 0) << testing::read_file(output);
  ASSERT_TRUE(finished) << testing::count_rows(store, waiting) << " waiting\n"
                        << testing::read_file(data / "tovrel.log");

  const auto got = subjects(sink);
  EXPECT_EQ(got.size(), static_cast<std::size_t>(kMessages));
  for (int n = 0; n < kMessages; ++n) {
    const std::string subject = "crash " + std::to_string(n);
    const int times = got.contains(subject) ? got.at(subject) : 0;
    if (unheard.contains(subject)) {
      EXPECT_TRUE(times == 1 || times == 2) << subject << ": " << times;
    } else {
      EXPECT_EQ(times, 1) << subject;
    }
  }
  // Every delivery left one sent copy; one that only the journal recorded before a kill gets
  // its copy at the next start, from the message kept beside the journal.
  const auto copies = testing::count_rows(store, "SELECT count(*) FROM messages WHERE role='sent'");
  EXPECT_EQ(copies, testing::count_rows(store, "SELECT count(DISTINCT subject) FROM messages WHERE role='sent'"));
  EXPECT_GE(copies, kMessages - kKills);
}

}  // namespace
}  // namespace tovrel
