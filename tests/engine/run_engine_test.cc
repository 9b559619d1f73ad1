// The engine loop's waits, statuses and endings, with its clock and sleeper replaced so the
// minutes of back-off pass at once. The server side here is a stand-in that fails to connect
// in the ways the IMAP layer reports.
#include "engine/run_engine.h"

#include <gtest/gtest.h>

#include "commands/get_status.h"
#include "harness/log_capture.h"
#include "harness/test_state.h"
#include "imap/session/imap_error.h"

namespace tovrel::engine {
namespace {

using namespace std::chrono_literals;

// Runs the engine loop on the test's own thread with each outside step replaced through EngineIo.
// A test sets connect, changes other steps if it needs to, and calls run, which returns when the
// loop ends. The sleeper returns immediately and records the requested time, so the list of sleeps
// shows the back-off. The lambdas set in the constructor hold a pointer to this object, so it must
// stay where it was built.
struct Loop {
  tovrel::testing::TestState t;
  std::vector<std::chrono::milliseconds> sleeps;
  std::vector<std::string> statuses;  // "state message" after each attempt
  int attempts = 0;
  // Has to be set before run if the loop gets as far as connecting, since calling an empty
  // std::function throws. The attempt number starts at 1.
  std::function<Result<std::unique_ptr<MailSession>>(int attempt)> connect;
  // The number of recorded sleeps after which the sleeper requests the stop. It is what ends a
  // loop that would otherwise retry forever.
  std::size_t stop_after = 8;  // sleeps
  EngineIo io;
  std::stop_source stop;

  Loop() {
    t.exec("INSERT INTO accounts(id, name, email, archive_folder) VALUES(1, 'Work', 'a@example.org', 'Archive')");
    io.login_secret = [](const db::Account&) -> Result<std::string> { return std::string("pw"); };
    io.connect = [this](const db::Account&, const std::string&) -> Result<std::unique_ptr<MailSession>> {
      return connect(++attempts);
    };
    // By default no error counts as a lost connection. The IDLE test, where the difference
    // matters, puts the IMAP layer's own check here.
    io.is_connection_error = [](const Error&) { return false; };
    io.round = [](MailSession&, const db::Account&, RoundMemory& m, std::atomic<bool>&, WakeSignal&,
                  const imap::ServerCaps&) -> Result<void> {
      m.last_round = std::chrono::steady_clock::now();
      return {};
    };
    io.sleep = [this](std::chrono::milliseconds d, WakeSignal*, std::stop_token) {
      sleeps.push_back(d);
      // The status is read during the wait because that is when a user would see it; the next
      // attempt may replace it.
      statuses.push_back(t.status_line(1));
      if (sleeps.size() >= stop_after) stop.request_stop();
      // False tells the loop that the time ran out and no wake-up ended the wait.
      return false;
    };
  }
  void run() {
    run_engine(t.env(), 1, std::make_shared<WakeSignal>(), std::make_shared<std::atomic<bool>>(true), stop.get_token(),
               io);
  }
};

TEST(RunEngine, AnUnreachableServerBacksOffDoublingUpToFiveMinutes) {
  Loop l;
  l.connect = [](int) -> Result<std::unique_ptr<MailSession>> {
    return std::unexpected(Error::make("Connection refused").context("Cannot reach imap.example.org:993"));
  };
  tovrel::testing::LogCapture capture;
  l.run();
  // The wait doubles from 10 s to 160 s; the next doubling would give 320 s and is cut to 300 s,
  // where it stays.
  EXPECT_EQ(l.sleeps, (std::vector<std::chrono::milliseconds>{10s, 20s, 40s, 80s, 160s, 300s, 300s, 300s}));
  // For a failed connection the status shows only the outer context, while the log line adds the
  // cause, "Connection refused".
  EXPECT_EQ(l.statuses.front(), "offline Work: Cannot reach imap.example.org:993");
  EXPECT_NE(capture.text().find("[WARN] account 1: Cannot reach imap.example.org:993: Connection refused\n"),
            std::string::npos)
      << capture.text();
}

TEST(RunEngine, ARefusedSignInWaitsFifteenMinutesAndShowsTheError) {
  Loop l;
  l.stop_after = 2;
  l.connect = [](int) -> Result<std::unique_ptr<MailSession>> {
    return std::unexpected(Error::auth("Sign-in refused: no response: NO [AUTHENTICATIONFAILED]"));
  };
  l.run();
  // A refused sign-in does not double its wait: both sleeps are 900 s, that is fifteen minutes.
  // The error's auth kind selects this path and also replaces the server's text in the status.
  EXPECT_EQ(l.sleeps, (std::vector<std::chrono::milliseconds>{900s, 900s}));
  EXPECT_EQ(l.statuses.front(), "error Work needs a new sign-in");
}

TEST(RunEngine, TheFirstAttemptShowsConnecting) {
  Loop l;
  l.stop_after = 1;
  std::string seen;
  l.connect = [&](int) -> Result<std::unique_ptr<MailSession>> {
    // The status is read inside the attempt, because the failure that follows replaces it before
    // the first sleep.
    seen = l.t.status_line(1);
    return fail("down");
  };
  l.run();
  EXPECT_EQ(seen, "syncing Connecting to Work\u2026");
}

TEST(RunEngine, AnAccountDeletedWhileWaitingEndsTheEngineQuietly) {
  Loop l;
  l.connect = [&](int attempt) -> Result<std::unique_ptr<MailSession>> {
    // The row disappears while attempt 2 is under way, so that attempt still fails and sleeps as
    // usual. The pass after it finds no account and ends the loop.
    if (attempt == 2) l.t.exec("DELETE FROM accounts");
    return fail("down");
  };
  l.run();
  EXPECT_EQ(l.attempts, 2);
  EXPECT_EQ(l.sleeps.size(), 2u) << "ended at the next pass without another attempt";
}

// An account row that cannot be read ends the engine as a missing one does, at once and
// without an attempt to connect.
TEST(RunEngine, AnUnreadableAccountEndsTheEngine) {
  Loop l;
  // A port above 65535 makes the row unreadable while it still exists, unlike the deleted account
  // in the test before.
  l.t.exec("UPDATE accounts SET imap_port=99999");
  l.connect = [](int) -> Result<std::unique_ptr<MailSession>> { return fail("down"); };
  tovrel::testing::LogCapture capture;
  l.run();
  EXPECT_EQ(l.attempts, 0);
  EXPECT_TRUE(l.sleeps.empty());
  EXPECT_FALSE(l.stop.stop_requested()) << "the engine ended by itself";
  EXPECT_NE(capture.text().find("[WARN] account 1: could not read the account, its engine stops: "), std::string::npos)
      << capture.text();
}

// A server that signs in but whose folders cannot be synchronised.
struct QuietSession : MailSession {
  // Without IDLE in this set the loop waits through io.sleep, where the test can count and end the
  // waits. A test of IDLE overrides this method.
  Result<std::set<std::string>> capabilities() override { return std::set<std::string>{"IMAP4rev1"}; }
  Result<std::vector<ListedFolder>> list_folders() override { return std::vector<ListedFolder>{}; }
  Result<void> create_folder(const std::string&) override { return {}; }
  Result<void> subscribe_folder(const std::string&) override { return {}; }
  Result<IdleOutcome> wait_in_idle(std::chrono::milliseconds, WakeSignal&,
                                   const std::optional<imap::MailboxMark>&) override {
    return IdleOutcome::kTimedOut;
  }
};

// A server that refuses to create the missing archive folder: the account syncs on without one.
TEST(RunEngine, AnArchiveThatCannotBeCreatedIsLoggedAndTheAccountSyncsOn) {
  // Lists the inbox alone, so no existing folder can serve as the archive and discovery has to try
  // to create one.
  struct NoCreate : QuietSession {
    Result<std::vector<ListedFolder>> list_folders() override {
      ListedFolder inbox;
      inbox.name = "INBOX";
      inbox.delim = "/";
      return std::vector<ListedFolder>{inbox};
    }
    Result<void> create_folder(const std::string&) override { return fail("no response: [NOPERM] not allowed"); }
  };
  Loop l;
  l.stop_after = 1;
  // Clears the name that Loop stores, so that the account starts without an archive folder.
  l.t.exec("UPDATE accounts SET archive_folder=''");
  l.connect = [](int) -> Result<std::unique_ptr<MailSession>> { return std::make_unique<NoCreate>(); };
  int rounds = 0;
  l.io.round = [&](MailSession&, const db::Account&, RoundMemory& m, std::atomic<bool>&, WakeSignal&,
                   const imap::ServerCaps&) -> Result<void> {
    ++rounds;
    m.last_round = std::chrono::steady_clock::now();
    return {};
  };
  tovrel::testing::LogCapture capture;
  l.run();
  EXPECT_EQ(rounds, 1);
  // The trailing space belongs to the format: the state, a space, then the message, which is empty
  // here.
  EXPECT_EQ(l.statuses.front(), "ok ");
  EXPECT_NE(capture.text().find("[WARN] account 1: Could not create folder Archive: no response: [NOPERM] not allowed"),
            std::string::npos)
      << capture.text();
  // The name that could not be created is not stored, so the account does not point at a folder
  // the server lacks.
  EXPECT_EQ(l.t.value("SELECT archive_folder FROM accounts WHERE id=1"), "");
  EXPECT_EQ(l.t.value("SELECT role FROM mailboxes WHERE name='INBOX'"), "inbox");
}

// What a failed IDLE leads to: a refusal gives one warning, a reconnect and plain waits from
// then on; a broken connection, also under context, only a reconnect and IDLE again.
struct IdleFailureCase {
  const char* name;
  Error error;
  int idles, attempts;
  std::vector<std::chrono::milliseconds> sleeps;
  const char* log_line;
};

// In the refused case the first IDLE fails, the loop reconnects, and attempt 2 waits in three
// plain sleeps until stop_after ends it. In the lost case each of three attempts reaches IDLE and
// loses it, with no sleep between them.
TEST(RunEngine, AFailedIdleIsARefusalOrOnlyALostConnection) {
  const IdleFailureCase cases[] = {
      {"refused",
       Error::make("no response: IDLE not allowed now"),
       1,
       2,
       {60s, 60s, 60s},
       "[WARN] account 1: IDLE not usable, checking every minute instead: no response: IDLE not allowed now\n"},
      {"lost_under_context",
       Error::connection("connection lost").context("IDLE in INBOX"),
       3,
       3,
       {},
       "[INFO] account 1: connection lost while waiting: IDLE in INBOX: connection lost\n"},
  };
  for (const IdleFailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    struct IdleFails : QuietSession {
      Result<std::set<std::string>> capabilities() override { return std::set<std::string>{"IMAP4rev1", "IDLE"}; }
      Result<IdleOutcome> wait_in_idle(std::chrono::milliseconds, WakeSignal&,
                                       const std::optional<imap::MailboxMark>&) override {
        // The lost case never sleeps, so stop_after cannot end it; the third IDLE requests the
        // stop instead.
        if (++*idles == 3) stop->request_stop();
        return std::unexpected(error);
      }
      Error error = Error::make("");
      // Each reconnect makes a new session, so the count lives in the test and the sessions only
      // point to it.
      int* idles = nullptr;
      std::stop_source* stop = nullptr;
    };
    Loop l;
    l.stop_after = 3;
    int idles = 0;
    l.connect = [&](int) -> Result<std::unique_ptr<MailSession>> {
      auto s = std::make_unique<IdleFails>();
      s->error = c.error;
      s->idles = &idles;
      s->stop = &l.stop;
      return s;
    };
    // The real check must find the connection error beneath the added context "IDLE in INBOX";
    // otherwise the second case would be taken for a refusal.
    l.io.is_connection_error = imap::is_connection_error;
    // The clock stands still and last_round holds the same instant, so the time left is exactly 60
    // s. With a running clock the few milliseconds spent in between could make the comparison
    // fail.
    const auto fixed = std::chrono::steady_clock::now();
    l.io.now = [&] { return fixed; };
    l.io.round = [&](MailSession&, const db::Account&, RoundMemory& m, std::atomic<bool>&, WakeSignal&,
                     const imap::ServerCaps&) -> Result<void> {
      m.last_round = fixed;
      return {};
    };
    tovrel::testing::LogCapture capture;
    l.run();
    EXPECT_EQ(idles, c.idles);
    EXPECT_EQ(l.attempts, c.attempts) << "every failed IDLE loses the session";
    EXPECT_EQ(l.sleeps, c.sleeps);
    EXPECT_NE(capture.text().find(c.log_line), std::string::npos) << capture.text();
  }
}

// A failed round pauses five seconds, which no wake cuts short, and reconnects; the doubling
// back-off belongs to connection attempts and starts again from ten seconds once one works.
TEST(RunEngine, AFailedRoundPausesFiveSecondsAndAConnectionResetsTheBackOff) {
  Loop l;
  l.stop_after = 7;
  // Attempts 1, 2, 5 and 6 fail; 3, 4 and 7 connect, and every round fails.
  l.connect = [](int attempt) -> Result<std::unique_ptr<MailSession>> {
    if (attempt == 3 || attempt == 4 || attempt == 7) return std::make_unique<QuietSession>();
    return fail("Connection refused");
  };
  std::vector<bool> wakeable;
  // Replaces the default sleeper, so it has to repeat the stop after stop_after sleeps. It also
  // notes whether the loop passed a wake signal; a null one means that nothing but the stop can
  // shorten the wait.
  l.io.sleep = [&](std::chrono::milliseconds d, WakeSignal* wake, std::stop_token) {
    l.sleeps.push_back(d);
    wakeable.push_back(wake != nullptr);
    if (l.sleeps.size() >= l.stop_after) l.stop.request_stop();
    return false;
  };
  l.io.round = [](MailSession&, const db::Account&, RoundMemory&, std::atomic<bool>&, WakeSignal&,
                  const imap::ServerCaps&) -> Result<void> {
    return std::unexpected(Error::make("UID FETCH failed").context("sync INBOX"));
  };
  tovrel::testing::LogCapture capture;
  l.run();
  // Attempts 1 and 2 give 10 s and 20 s, the failed rounds of 3 and 4 give 5 s each, 5 and 6 start
  // again at 10 s and 20 s, and the round of 7 gives the last 5 s. Without the reset, attempt 5
  // would wait 40 s.
  EXPECT_EQ(l.sleeps, (std::vector<std::chrono::milliseconds>{10s, 20s, 5s, 5s, 10s, 20s, 5s}));
  EXPECT_EQ(wakeable, (std::vector<bool>{true, true, false, false, true, true, false}));
  // The log tells where the round failed; the status only what failed.
  EXPECT_EQ(l.t.status_line(1), "offline Work: UID FETCH failed");
  EXPECT_NE(capture.text().find("[WARN] account 1 sync: sync INBOX: UID FETCH failed\n"), std::string::npos)
      << capture.text();
}

}  // namespace
}  // namespace tovrel::engine
