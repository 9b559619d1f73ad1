// The engine over a real IMAP session: the adapter's folder list, folder discovery against
// Dovecot, and one pass of the engine loop with the real links (sign-in, rounds, IDLE).
#include "engine/imap_mail_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "engine/discovery.h"
#include "engine/login_secret.h"
#include "harness/child_process.h"
#include "harness/dovecot.h"
#include "harness/log_capture.h"
#include "harness/test_state.h"
#include "platform/credentials.h"
#include "platform/secrets.h"

namespace tovrel::engine {
namespace {

class ImapEngine : public ::testing::Test {
 protected:
  explicit ImapEngine(tovrel::testing::Dovecot::Options options = {}) : dovecot(std::move(options)), trust(dovecot.ca_file()) {
    dovecot.add_user("alice", "secret");
    t.exec(fmt::format(
        "INSERT INTO accounts(id, name, email, imap_host, imap_port, imap_security, username, auth) "
        "VALUES(1, 'Work', 'alice@example.org', 'localhost', {}, 'ssl', 'alice', 'password')",
        dovecot.tls_port()));
    platform::use_credential_store(&store);
    EXPECT_TRUE(platform::store_secret(1, "secret"));
  }
  ~ImapEngine() override { platform::use_credential_store(nullptr); }

  db::Account account() {
    auto g = db::lock_db(*t.state->db);
    auto a = db::load_account(g.conn(), 1);
    EXPECT_TRUE(a && *a);
    return **a;
  }

  std::unique_ptr<MailSession> connect() {
    auto s = connect_mail_session(account(), "secret");
    EXPECT_TRUE(s) << error_text(s.error());
    return s ? std::move(*s) : nullptr;
  }

  tovrel::testing::Dovecot dovecot;
  tovrel::testing::TrustFile trust;
  tovrel::testing::TestState t;
  platform::MemoryCredentialStore store;
};

TEST_F(ImapEngine, TheFolderListCarriesDelimitersAndAttributes) {
  auto session = connect();
  ASSERT_NE(session, nullptr);
  auto folders = session->list_folders();
  ASSERT_TRUE(folders) << error_text(folders.error());
  auto sent = std::find_if(folders->begin(), folders->end(), [](const ListedFolder& f) { return f.name == "Sent"; });
  ASSERT_NE(sent, folders->end());
  EXPECT_EQ(sent->delim, "/");
  EXPECT_NE(std::find(sent->attributes.begin(), sent->attributes.end(), "\\Sent"), sent->attributes.end());
}

TEST_F(ImapEngine, DiscoveryStoresTheServersFoldersWithTheirRoles) {
  auto session = connect();
  ASSERT_NE(session, nullptr);
  auto r = discover_folders(*t.state, *session, account());
  ASSERT_TRUE(r) << error_text(r.error());
  EXPECT_EQ(t.value("SELECT role FROM mailboxes WHERE account_id=1 AND name='INBOX'"), "inbox");
  EXPECT_EQ(t.value("SELECT role FROM mailboxes WHERE account_id=1 AND name='Sent'"), "sent");
  EXPECT_EQ(t.value("SELECT role FROM mailboxes WHERE account_id=1 AND name='Junk'"), "junk");
  EXPECT_EQ(t.value("SELECT archive_folder || ',' || junk_folder || ',' || sent_folder || ',' || drafts_folder "
                    "FROM accounts WHERE id=1"),
            "Archive,Junk,Sent,Drafts");
}

class ImapEngineWithoutArchive : public ImapEngine {
 protected:
  ImapEngineWithoutArchive() : ImapEngine(without_archive()) {}
  static tovrel::testing::Dovecot::Options without_archive() {
    tovrel::testing::Dovecot::Options o;
    o.special_folders = {{"Sent", "\\Sent"}, {"Trash", "\\Trash"}};
    return o;
  }
};

TEST_F(ImapEngineWithoutArchive, DiscoveryCreatesAndSubscribesAnArchiveFolder) {
  auto session = connect();
  ASSERT_NE(session, nullptr);
  auto r = discover_folders(*t.state, *session, account());
  ASSERT_TRUE(r) << error_text(r.error());
  EXPECT_EQ(t.value("SELECT archive_folder FROM accounts WHERE id=1"), "Archive");
  auto& imap = static_cast<ImapMailSession&>(*session).imap();
  auto subscribed = imap.list("", "Archive");
  ASSERT_TRUE(subscribed) << error_text(subscribed.error());
  EXPECT_EQ(subscribed->size(), 1u);
}

TEST_F(ImapEngine, ThePasswordComesFromTheCredentialStore) {
  auto secret = get_login_secret(account());
  ASSERT_TRUE(secret) << error_text(secret.error());
  EXPECT_EQ(*secret, "secret");
}

TEST_F(ImapEngine, TheEngineSignsInDiscoversAndWaitsInIdleUntilWoken) {
  EngineIo io;
  use_imap_server(io);
  std::atomic<int> plain_waits{0};
  io.sleep = [&](std::chrono::milliseconds d, WakeSignal* w, std::stop_token st) {
    ++plain_waits;
    return sleep_or_wake(d, w, st);
  };
  auto wake = std::make_shared<WakeSignal>();
  std::stop_source stop;
  std::atomic<int> rounds{0};
  io.round = [&](MailSession&, const db::Account&, RoundMemory& m, std::atomic<bool>&, WakeSignal&, bool move_ok, bool condstore) -> Result<void> {
    EXPECT_TRUE(move_ok);
    EXPECT_TRUE(condstore);
    m.last_round = std::chrono::steady_clock::now();
    ++rounds;
    return {};
  };
  // Once the first round is reported, the engine waits in IDLE for up to a minute; the stop
  // and the wake-up end it.
  std::thread stopper([&] {
    tovrel::testing::wait_until([&] {
      std::lock_guard lock(t.state->statuses_mu);
      return rounds > 0 && t.state->statuses[1].state == "ok";
    });
    stop.request_stop();
    wake->notify();
  });
  tovrel::testing::LogCapture capture;
  run_engine(t.state, 1, wake, std::make_shared<std::atomic<bool>>(true), stop.get_token(), io);
  stopper.join();
  EXPECT_EQ(rounds, 1);
  EXPECT_EQ(plain_waits, 0);
  EXPECT_NE(capture.text().find("account 1: connected in "), std::string::npos) << capture.text();
  EXPECT_EQ(capture.text().find("IDLE not usable"), std::string::npos) << capture.text();
  EXPECT_EQ(t.value("SELECT role FROM mailboxes WHERE account_id=1 AND name='Archive'"), "archive");
}

}  // namespace
}  // namespace tovrel::engine
