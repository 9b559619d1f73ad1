// The engine over a real IMAP session: the adapter's folder list, folder discovery against
// Dovecot, and one pass of the engine loop with the real links (sign-in, rounds, IDLE).
#include "engine/imap_mail_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "db/folders.h"
#include "engine/discovery.h"
#include "engine/engine_task.h"
#include "engine/login_secret.h"
#include "engine/registry.h"
#include "engine/run_engine.h"
#include "engine/sync_round.h"
#include "harness/child_process.h"
#include "harness/dovecot.h"
#include "harness/dovecot_account.h"
#include "harness/log_capture.h"
#include "harness/recording_handle.h"
#include "harness/script_server.h"
#include "harness/test_state.h"
#include "platform/credentials.h"
#include "platform/secrets.h"

namespace tovrel::engine {
namespace {

class ImapEngine : public ::testing::Test {
 protected:
  explicit ImapEngine(tovrel::testing::Dovecot::Options options = {})
      : dovecot(std::move(options)), trust(dovecot.ca_file()) {
    dovecot.add_user("alice", "secret");
    {
      auto g = db::lock_db(t.db());
      EXPECT_TRUE(tovrel::testing::add_dovecot_account(g.conn(), dovecot));
    }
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
  auto r = discover_folders(t.db(), *session, account());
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
  auto r = discover_folders(t.db(), *session, account());
  ASSERT_TRUE(r) << error_text(r.error());
  EXPECT_EQ(t.value("SELECT archive_folder FROM accounts WHERE id=1"), "Archive");
  auto& imap = static_cast<ImapMailSession&>(*session).imap();
  auto subscribed = imap.list("", "Archive");
  ASSERT_TRUE(subscribed) << error_text(subscribed.error());
  EXPECT_EQ(subscribed->size(), 1u);
}

// A server that keeps every folder under the inbox (prefix "INBOX.", separator ".") with the
// short capability list such servers announce: no SPECIAL-USE, MOVE, UIDPLUS, CONDSTORE or IDLE.
class ImapEngineUnderTheInbox : public ImapEngine {
 protected:
  ImapEngineUnderTheInbox() : ImapEngine(under_the_inbox()) {}
  static tovrel::testing::Dovecot::Options under_the_inbox() {
    tovrel::testing::Dovecot::Options o;
    o.special_folders = {};
    o.separator = '.';
    o.prefix = "INBOX.";
    o.capabilities = tovrel::testing::Dovecot::kInboxNamespaceCapabilities;
    return o;
  }
};

// Listing only INBOX gives no hint where folders may go; the server's NAMESPACE answer does.
TEST_F(ImapEngineUnderTheInbox, ANewAccountsArchiveIsCreatedUnderThePersonalNamespace) {
  auto session = connect();
  ASSERT_NE(session, nullptr);
  tovrel::testing::LogCapture log;
  auto r = discover_folders(t.db(), *session, account());
  ASSERT_TRUE(r) << error_text(r.error());
  EXPECT_EQ(log.text().find("Could not create folder"), std::string::npos) << log.text();
  EXPECT_EQ(t.value("SELECT archive_folder FROM accounts WHERE id=1"), "INBOX.Archive");
  auto& imap = static_cast<ImapMailSession&>(*session).imap();
  auto subscribed = imap.list("", "INBOX.Archive");
  ASSERT_TRUE(subscribed) << error_text(subscribed.error());
  EXPECT_EQ(subscribed->size(), 1u);
}

TEST_F(ImapEngineUnderTheInbox, ANestedFoldersParentIsKeptButNotSelectable) {
  dovecot.doveadm({"mailbox", "create", "-u", "alice", "INBOX.Projects.2026"});
  auto session = connect();
  ASSERT_NE(session, nullptr);
  auto r = discover_folders(t.db(), *session, account());
  ASSERT_TRUE(r) << error_text(r.error());
  EXPECT_EQ(t.value("SELECT group_concat(name || '=' || role || ':' || selectable, ' ') FROM "
                    "(SELECT * FROM mailboxes WHERE account_id=1 ORDER BY name)"),
            "INBOX=inbox:1 INBOX.Projects=other:0 INBOX.Projects.2026=other:1");
  auto g = db::lock_db(t.db());
  auto chosen = db::list_mailboxes_chosen_for_sync(g.conn(), 1);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->count("INBOX.Projects"), 0u);
  EXPECT_EQ(chosen->count("INBOX.Projects.2026"), 1u);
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
  io.round = [&](MailSession&, const db::Account&, RoundMemory& m, std::atomic<bool>&, WakeSignal&,
                 const imap::ServerCaps& caps) -> Result<void> {
    EXPECT_TRUE(caps.move);
    EXPECT_TRUE(caps.condstore);
    m.last_round = std::chrono::steady_clock::now();
    ++rounds;
    return {};
  };
  // Once the first round is reported, the engine waits in IDLE for up to a minute; the stop
  // and the wake-up end it.
  std::thread stopper([&] {
    tovrel::testing::wait_until([&] { return rounds > 0 && t.status_line(1).starts_with("ok"); });
    stop.request_stop();
    wake->notify();
  });
  tovrel::testing::LogCapture capture;
  run_engine(t.env(), 1, wake, std::make_shared<std::atomic<bool>>(true), stop.get_token(), io);
  stopper.join();
  EXPECT_EQ(rounds, 1);
  EXPECT_EQ(plain_waits, 0);
  EXPECT_NE(capture.text().find("account 1: connected in "), std::string::npos) << capture.text();
  EXPECT_EQ(capture.text().find("IDLE not usable"), std::string::npos) << capture.text();
  EXPECT_EQ(t.value("SELECT role FROM mailboxes WHERE account_id=1 AND name='Archive'"), "archive");
}

// The program's own engine task against Dovecot: it stores the mailbox, then waits in IDLE,
// and mail delivered meanwhile reaches the store long before the minute's timer would run out.
TEST_F(ImapEngine, TheRealEngineStoresNewMailAsItArrives) {
  auto page = std::make_shared<tovrel::testing::RecordingHandle>();
  t.state->app.set(page);
  t.state->engines.set_task(real_engine_task(engine_env_of(*t.state)));
  dovecot.deliver("alice", "INBOX",
                  "From: Bob <bob@example.org>\r\nSubject: first\r\nMessage-ID: <a@x>\r\n\r\nhello\r\n");
  auto stored = [&] { return t.value("SELECT count(*) FROM messages WHERE folder='INBOX'"); };
  auto status = [&] {
    const std::string line = t.status_line(1);
    return line.substr(0, line.find(' '));
  };
  t.state->engines.start(1);
  ASSERT_TRUE(tovrel::testing::wait_until([&] { return stored() == "1" && status() == "ok"; })) << stored();
  // Mail that arrived before the IDLE began would wait for the minute's timer.
  ASSERT_TRUE(dovecot.wait_sent("+ idling"));
  page->clear();

  dovecot.deliver("alice", "INBOX",
                  "From: Bob <bob@example.org>\r\nSubject: second\r\nMessage-ID: <b@x>\r\n\r\nhi\r\n");
  EXPECT_TRUE(tovrel::testing::wait_until([&] { return stored() == "2"; }, std::chrono::seconds(15))) << stored();
  // The event follows the round's commit: it is waited for, not looked for at once.
  EXPECT_TRUE(tovrel::testing::wait_until([&] {
    const auto names = page->names();
    return std::find(names.begin(), names.end(), "mail-changed") != names.end();
  }));
  t.state->engines.stop(1);
}

// Mail that arrives while the engine is out of IDLE, here after its round synchronised the
// inbox and before the round ends, is stored at the next wait's start, not a minute later.
TEST_F(ImapEngine, MailThatArrivesDuringARoundIsNotLeftForTheNextMinute) {
  auto page = std::make_shared<tovrel::testing::RecordingHandle>();
  t.state->app.set(page);
  dovecot.deliver("alice", "INBOX",
                  "From: Bob <bob@example.org>\r\nSubject: first\r\nMessage-ID: <a@x>\r\n\r\nhello\r\n");
  EngineIo io;
  use_imap_server(io);
  io.sleep = sleep_or_wake;
  std::atomic<int> rounds{0};
  const EngineEnv& env = t.env();
  io.round = [&](MailSession& session, const db::Account& a, RoundMemory& memory, std::atomic<bool>& full,
                 WakeSignal& w, const imap::ServerCaps& caps) -> Result<void> {
    auto* imap = dynamic_cast<ImapMailSession*>(&session);
    if (imap == nullptr) return fail("the session does not speak IMAP");
    auto r = sync_round(imap->imap(), env, a, memory, full, w, caps);
    // The first round has stored the first message; the second comes before it ends.
    if (++rounds == 1)
      dovecot.deliver("alice", "INBOX",
                      "From: Bob <bob@example.org>\r\nSubject: second\r\nMessage-ID: <b@x>\r\n\r\nhi\r\n");
    return r;
  };
  auto wake = std::make_shared<WakeSignal>();
  std::stop_source stop;
  std::jthread engine(
      [&] { run_engine(env, 1, wake, std::make_shared<std::atomic<bool>>(false), stop.get_token(), io); });
  auto stored = [&] { return t.value("SELECT count(*) FROM messages WHERE folder='INBOX'"); };
  // Well inside the minute that the IDLE after the first round would otherwise wait.
  EXPECT_TRUE(tovrel::testing::wait_until([&] { return stored() == "2"; }, std::chrono::seconds(20))) << stored();
  stop.request_stop();
  wake->notify();
}

// The server goes away in the middle of a first synchronisation and comes back: the engine
// backs off, reconnects and finishes, with every message stored once.
TEST_F(ImapEngine, AServerRestartDuringTheFirstSyncLosesNothing) {
  constexpr int kMessages = 3000;  // more than a first sync takes, so the backfill runs too
  std::vector<std::string> mail;
  for (int n = 0; n < kMessages; ++n) {
    mail.push_back(
        fmt::format("From: Bob <bob@example.org>\r\nSubject: number {0}\r\nMessage-ID: <r{0}@x>\r\n\r\n"
                    "text {0}\r\n",
                    n));
  }
  dovecot.write_maildir("alice", "INBOX", mail);
  t.state->engines.set_task(real_engine_task(engine_env_of(*t.state)));
  auto stored = [&] { return std::stoi(t.value("SELECT count(*) FROM messages WHERE folder='INBOX'")); };
  t.state->engines.start(1);
  ASSERT_TRUE(tovrel::testing::wait_until([&] { return stored() >= 100; }));
  const int at_restart = stored();
  dovecot.doveadm({"kick", "alice"});  // the open connection drops, as in a server crash
  ASSERT_TRUE(dovecot.restart());
  std::printf("%d of %d stored when the server restarted\n", at_restart, kMessages);
  EXPECT_TRUE(tovrel::testing::wait_until(
      [&] { return stored() == kMessages && t.value("SELECT oldest_uid FROM folders WHERE name='INBOX'") == "1"; },
      std::chrono::seconds(120)))
      << stored() << " stored, " << at_restart << " at the restart";
  t.state->engines.stop(1);
  EXPECT_EQ(
      t.value("SELECT count(DISTINCT uid) || ' ' || min(uid) || ' ' || max(uid) FROM messages WHERE folder='INBOX'"),
      fmt::format("{0} 1 {0}", kMessages));
}

TEST_F(ImapEngine, AWrongPasswordShowsTheAccountNeedsANewSignIn) {
  ASSERT_TRUE(platform::store_secret(1, "not the password"));
  t.state->engines.set_task(real_engine_task(engine_env_of(*t.state)));
  t.state->engines.start(1);
  std::string seen;
  EXPECT_TRUE(tovrel::testing::wait_until([&] {
    seen = t.status_line(1);
    return seen == "error Work needs a new sign-in";
  })) << seen;
  t.state->engines.stop(1);
}

// A server that accepts the connection and never says a word: the engine waits for its
// greeting within the 30 s sign-in limit, and stopping it ends that wait at once.
TEST_F(ImapEngine, StoppingAnEngineEndsItsWaitForTheServerAtOnce) {
  tovrel::testing::ScriptServer silent({tovrel::testing::ScriptServer::Step::hold()});
  t.exec(
      fmt::format("UPDATE accounts SET imap_host='127.0.0.1', imap_port={}, imap_security='starttls'", silent.port()));
  t.state->engines.set_task(real_engine_task(engine_env_of(*t.state)));
  t.state->engines.start(1);
  ASSERT_TRUE(silent.wait_connected());  // connected: what follows is the wait for the greeting
  const auto before = std::chrono::steady_clock::now();
  t.state->engines.stop(1);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));
}

}  // namespace
}  // namespace tovrel::engine
