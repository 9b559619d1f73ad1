// Sync rounds against a private Dovecot: which rounds synchronise folders and which are full,
// what a round tells the page and the log, the new-mail notification, and trimming.
#include "engine/sync_round.h"

#include <gtest/gtest.h>

#include <regex>

#include "db/settings.h"
#include "harness/log_capture.h"
#include "harness/sync_fixture.h"

namespace tovrel::engine {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class SyncRound : public imap::SyncTest {
 protected:
  SyncRound() {
    t.env().show_notification = [this](const MailNotification& n) { shown.push_back(n); };
  }
  Result<void> round(bool condstore = false) {
    return sync_round(*session, t.env(), account(), memory, full_sync, wake, {.condstore = condstore});
  }
  void ok_round(bool condstore = false) {
    auto r = round(condstore);
    ASSERT_TRUE(r) << error_text(r.error());
  }

  // The round lines logged so far, from "initial=" on.
  std::vector<std::string> round_lines() const {
    static const std::regex kLine(
        R"(\[INFO\] account 1: sync round \d+ ms \((initial=(true|false), full=(true|false), unchanged folders skipped=\d+)\))");
    std::vector<std::string> out;
    const std::string text = log.text();
    for (std::sregex_iterator it(text.begin(), text.end(), kLine), end; it != end; ++it) out.push_back((*it)[1]);
    return out;
  }
  int count(const std::string& event) const {
    const auto names = handle->names();
    return static_cast<int>(std::count(names.begin(), names.end(), event));
  }

  testing::LogCapture log;
  RoundMemory memory;
  std::vector<MailNotification> shown;  // through the program's hook
  std::atomic<bool> full_sync{false};
  WakeSignal wake;
};

TEST_F(SyncRound, TheFirstRoundSynchronisesTellsItsProgressAndLogsItsLine) {
  dovecot.write_maildir("alice", "INBOX", imap::numbered(1, 50));
  ok_round();
  EXPECT_EQ(stored_uids("INBOX").size(), 50u);
  EXPECT_TRUE(memory.last_round);
  EXPECT_EQ(round_lines(), (std::vector<std::string>{"initial=true, full=false, unchanged folders skipped=0"}));
  std::vector<std::string> statuses;
  for (const auto& [name, payload] : handle->events()) {
    if (name == "status") statuses.push_back(payload.dump());
  }
  EXPECT_EQ(statuses, (std::vector<std::string>{
                          R"({"acc":1,"state":"syncing","done":0,"total":0,"message":"Syncing Work…"})",
                          R"({"acc":1,"state":"progress","done":25,"total":50,"message":"Syncing Work"})",
                          R"({"acc":1,"state":"progress","done":50,"total":50,"message":"Syncing Work"})",
                      }));
  EXPECT_EQ(count("mail-changed"), 1);
  EXPECT_EQ(memory.backfill.done, (std::set<std::string>{"INBOX"}));    // the slot ran: nothing older
  EXPECT_EQ(log.text().find("kept only the text"), std::string::npos);  // everything is kept
  EXPECT_EQ(handle->main_work_held(), 0u);                              // no notification is handed to the main thread
}

TEST_F(SyncRound, AQuietWakeUpWithinTheMinuteRunsNoFolder) {
  dovecot.write_maildir("alice", "INBOX", imap::numbered(1, 2));
  ok_round();
  dovecot.deliver("alice", "INBOX", imap::test_message(3));
  handle->clear();
  const auto last = memory.last_round;

  ok_round();
  EXPECT_EQ(stored_uids("INBOX").size(), 2u);  // INBOX was not looked at
  EXPECT_EQ(round_lines().size(), 1u);
  EXPECT_EQ(memory.last_round, last);
  EXPECT_TRUE(handle->names().empty());

  // News from the server makes the next wake-up a round, quick and not the first.
  memory.sync_now = true;
  ok_round();
  EXPECT_EQ(stored_uids("INBOX").size(), 3u);
  EXPECT_FALSE(memory.sync_now);
  ASSERT_EQ(round_lines().size(), 2u);
  EXPECT_EQ(round_lines()[1], "initial=false, full=false, unchanged folders skipped=0");
  EXPECT_EQ(count("mail-changed"), 1);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "Bob");
  EXPECT_EQ(shown[0].conv, "1:m3@example.org");

  // A round that finds nothing new tells the page nothing.
  handle->clear();
  memory.sync_now = true;
  ok_round();
  EXPECT_EQ(round_lines().size(), 3u);
  EXPECT_EQ(count("mail-changed"), 0);
}

struct KindCase {
  const char* name;
  bool full_request;
  std::optional<std::chrono::seconds> since_last_round;  // none: the engine's first round
  std::chrono::seconds since_last_full;
  const char* line;
};

const KindCase kKinds[] = {
    {"full_request_after_the_first_round", true, 30s, 30s, "initial=false, full=true"},
    {"full_request_before_the_first_round", true, std::nullopt, 0s, "initial=true, full=false"},
    {"fifteen_minutes_after_the_last_full_round", false, 120s, 900s, "initial=false, full=true"},
    {"a_quick_round", false, 120s, 899s, "initial=false, full=false"},
};

class SyncRoundKind : public SyncRound, public ::testing::WithParamInterface<KindCase> {};

TEST_P(SyncRoundKind, DecidesWhetherTheRoundIsFull) {
  const KindCase& c = GetParam();
  const auto now = Clock::now();
  if (c.since_last_round) memory.last_round = now - *c.since_last_round;
  memory.last_full_round = now - c.since_last_full;
  full_sync = c.full_request;
  ok_round();
  EXPECT_FALSE(full_sync);
  EXPECT_FALSE(memory.full_pending);
  ASSERT_EQ(round_lines().size(), 1u);
  EXPECT_EQ(round_lines()[0], std::string(c.line) + ", unchanged folders skipped=0");
  EXPECT_EQ(memory.last_full_round > now, std::string(c.line).ends_with("full=true"));

  // A request consumed by the first round is not run later: the next wake-up is a quiet one.
  ok_round();
  EXPECT_EQ(round_lines().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Engine, SyncRoundKind, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// On Gmail every message is in the archive-like "All Mail" as well, and CONDSTORE tells of its
// changes through the inbox: quick rounds pass over such folders once they are synchronised,
// unless they hold local rows the server has not confirmed yet.
TEST_F(SyncRound, QuickGmailRoundsPassOverSettledArchiveFolders) {
  t.exec("UPDATE accounts SET provider='gmail', archive_folder='Archive' WHERE id=1");
  dovecot.write_maildir("alice", "INBOX", imap::numbered(1, 3));
  dovecot.write_maildir("alice", "Archive", imap::numbered(4, 4));
  ok_round(/*condstore=*/true);
  EXPECT_EQ(stored_uids("Archive").size(), 1u);  // never synchronised before

  dovecot.deliver("alice", "Archive", imap::test_message(5));
  memory.sync_now = true;
  ok_round(/*condstore=*/true);
  EXPECT_EQ(stored_uids("Archive").size(), 1u);

  t.exec(
      "INSERT INTO messages(account_id, folder, role, uid, message_id, thread_id, created) "
      "VALUES(1, 'Archive', 'archive', NULL, 'local@x', 'local@x', strftime('%s','now'))");
  memory.sync_now = true;
  ok_round(/*condstore=*/true);
  EXPECT_EQ(stored_uids("Archive").size(), 2u);
  EXPECT_EQ(round_lines(), (std::vector<std::string>{"initial=true, full=false, unchanged folders skipped=0",
                                                     "initial=false, full=false, unchanged folders skipped=1",
                                                     "initial=false, full=false, unchanged folders skipped=0"}));
}

TEST_F(SyncRound, TrimmingKeepsOnlyTheTextOfOldMail) {
  const std::string html =
      "From: Bob <bob@example.org>\r\nTo: alice@example.org\r\nSubject: old\r\nMessage-ID: <old@example.org>\r\n"
      "Date: Mon, 2 Jan 2017 10:00:00 +0000\r\nMIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
      "<p>an old letter</p>\r\n";
  dovecot.write_maildir("alice", "INBOX", {html, imap::test_message(2)});
  {
    auto g = db::lock_db(*t.state->db);
    ASSERT_TRUE(db::set_setting(g.conn(), "prefs", R"({"keep":"3m"})"));
  }
  ok_round();
  EXPECT_EQ(stored_uids("INBOX").size(), 2u);
  EXPECT_NE(log.text().find("[INFO] kept only the text of 1 older messages"), std::string::npos) << log.text();
  EXPECT_EQ(column("INBOX", 1, "html_z"), "NULL");
  EXPECT_EQ(column("INBOX", 1, "partial"), "1");
  EXPECT_NE(column("INBOX", 1, "text_z"), "NULL");
}

TEST_F(SyncRound, AFailingFolderEndsTheRoundAndTheNextWakeUpIsNotQuiet) {
  dovecot.write_maildir("alice", "INBOX", imap::numbered(1, 2));
  dovecot.doveadm({"kick", "alice"});
  auto failed = round();
  ASSERT_FALSE(failed);
  // The error names the folder and is still a broken connection, which the engine reconnects on.
  EXPECT_TRUE(error_text(failed.error()).starts_with("sync INBOX: ")) << error_text(failed.error());
  EXPECT_TRUE(failed.error().is_connection());
  EXPECT_FALSE(memory.last_round);
  EXPECT_TRUE(round_lines().empty());
  session = sign_in();
  ok_round();
  EXPECT_EQ(stored_uids("INBOX").size(), 2u);
  EXPECT_EQ(round_lines(), (std::vector<std::string>{"initial=true, full=false, unchanged folders skipped=0"}));
}

// A folder the server will not open (gone since the last folder list, or a nested folder's
// parent listed \Noselect) is skipped with a warning; the folders after it still synchronise.
TEST_F(SyncRound, AFolderTheServerWillNotOpenIsSkippedAndTheRestSynchronise) {
  dovecot.write_maildir("alice", "INBOX", imap::numbered(1, 2));
  dovecot.write_maildir("alice", "Lists", imap::numbered(3, 4));
  t.exec("INSERT INTO mailboxes(account_id, name, role) VALUES(1, 'Gone', 'other'), (1, 'Lists', 'other')");
  ok_round();
  EXPECT_EQ(stored_uids("INBOX").size(), 2u);
  EXPECT_EQ(stored_uids("Lists").size(), 2u);
  EXPECT_NE(log.text().find("[WARN] account 1: Gone skipped: no response: "), std::string::npos) << log.text();
  EXPECT_EQ(state_of("Gone", "uidvalidity"), "");
  EXPECT_EQ(round_lines(), (std::vector<std::string>{"initial=true, full=false, unchanged folders skipped=0"}));
}

// A message the store refuses ends the round with the folder and the UID in its error; the
// batch it was in is not stored.
TEST_F(SyncRound, AStoreFailureNamesTheFolderAndTheUid) {
  dovecot.write_maildir("alice", "INBOX", imap::numbered(1, 3));
  t.exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON messages WHEN NEW.subject = 'message 2' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto failed = round();
  ASSERT_FALSE(failed);
  EXPECT_EQ(error_text(failed.error()), "sync INBOX: UID 2: refused");
  EXPECT_TRUE(stored_uids("INBOX").empty());
}

// The drafts mirror is part of the round: its failure is told before the round's line, under
// "drafts:", and the round still counts as done.
TEST_F(SyncRound, ADraftsMirrorFailureIsWarnedBeforeTheRoundLine) {
  dovecot.write_maildir("alice", "INBOX", imap::numbered(1, 2));
  t.exec("UPDATE accounts SET drafts_folder='NoSuchDrafts' WHERE id=1");
  int imported = 0;
  t.env().import_server_draft = [&](db::Connection&, const db::Account&, std::string_view, std::int64_t,
                                    const std::string&, std::uint32_t) -> Result<bool> {
    ++imported;
    return true;
  };
  ok_round();
  EXPECT_EQ(imported, 0);
  EXPECT_TRUE(memory.last_round);
  const std::string text = log.text();
  const auto warned = text.find("[WARN] account 1: drafts: ");
  const auto line = text.find("[INFO] account 1: sync round ");
  ASSERT_NE(warned, std::string::npos) << text;
  ASSERT_NE(line, std::string::npos) << text;
  EXPECT_LT(warned, line) << text;
  EXPECT_EQ(text.find("drafts mirror:"), std::string::npos) << text;
}

// A connection that breaks in the mirror fails the round before it counts as done.
TEST_F(SyncRound, AConnectionLostInTheDraftsMirrorFailsTheRoundBeforeItsLine) {
  dovecot.write_maildir("alice", "INBOX", imap::numbered(1, 2));
  dovecot.write_maildir("alice", "Drafts", imap::numbered(8, 9));  // the second fetch meets the kick
  t.exec("UPDATE accounts SET drafts_folder='Drafts' WHERE id=1");
  t.env().import_server_draft = [&](db::Connection&, const db::Account&, std::string_view, std::int64_t,
                                    const std::string&, std::uint32_t) -> Result<bool> {
    dovecot.doveadm({"kick", "alice"});
    return false;
  };
  auto failed = round();
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().is_connection()) << error_text(failed.error());
  EXPECT_FALSE(memory.last_round);
  EXPECT_TRUE(round_lines().empty()) << log.text();
}

}  // namespace
}  // namespace tovrel::engine
