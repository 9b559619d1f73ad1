// Folder synchronisation against a private Dovecot: first and incremental syncs, flags and
// removals, UIDVALIDITY changes, copies of known bodies, batches and their commits; and against
// a scripted server for answers Dovecot never gives (no EXISTS, an empty flag listing, a FETCH
// without body).
#include "imap/sync/sync_folder.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "db/body_codec.h"
#include "db/folders.h"
#include "db/messages.h"
#include "harness/log_capture.h"
#include "harness/script_server.h"
#include "harness/sync_fixture.h"
#include "lib/clock.h"
#include "parse/message.h"

namespace tovrel::imap {
namespace {

using namespace std::chrono_literals;

class FolderSync : public SyncTest {};

TEST_F(FolderSync, AFirstSyncStoresASmallFolderWholeAndCreatesItsState) {
  dovecot.write_maildir("alice", "INBOX", numbered(1, 150));
  const FolderSyncResult r = synced("INBOX", "inbox");
  EXPECT_TRUE(r.changed);
  EXPECT_TRUE(r.new_mail.empty());  // a first sync notifies nothing
  EXPECT_FALSE(r.highest_modseq);   // selected without CONDSTORE
  const auto uids = stored_uids("INBOX");
  ASSERT_EQ(uids.size(), 150u);
  EXPECT_EQ(uids.front(), 1u);
  EXPECT_EQ(uids.back(), 150u);
  EXPECT_EQ(column("INBOX", 1, "subject"), "message 1");
  EXPECT_EQ(column("INBOX", 150, "subject"), "message 150");
  EXPECT_EQ(column("INBOX", 150, "role"), "inbox");
  EXPECT_EQ(state_of("INBOX", "uidvalidity"), std::to_string(server_uidvalidity("INBOX")));
  EXPECT_EQ(state_of("INBOX", "last_uid"), "150");
  EXPECT_EQ(state_of("INBOX", "role"), "inbox");
  EXPECT_EQ(state_of("INBOX", "modseq"), "0");
  EXPECT_EQ(search_rows(), "150");
}

TEST_F(FolderSync, AFirstSyncOfALargeInboxTakesTheNewest2000) {
  dovecot.write_maildir("alice", "INBOX", numbered(1, 2500));
  synced("INBOX", "inbox");
  const auto uids = stored_uids("INBOX");
  ASSERT_EQ(uids.size(), 2000u);
  EXPECT_EQ(uids.front(), 501u);
  EXPECT_EQ(uids.back(), 2500u);
  EXPECT_EQ(column("INBOX", 501, "subject"), "message 501");
  EXPECT_EQ(state_of("INBOX", "last_uid"), "2500");
}

TEST_F(FolderSync, NewInboxMailIsNoticedOnlyWhenUnseenAndFromSomeoneElse) {
  dovecot.write_maildir("alice", "INBOX", numbered(1, 2));
  EXPECT_TRUE(synced("INBOX", "inbox").new_mail.empty());

  dovecot.deliver("alice", "INBOX", TestMail{.subject = "lunch?", .message_id = "n3@x", .body = "at noon"}.text());
  dovecot.deliver("alice", "INBOX", TestMail{.from = "Carol <carol@example.org>", .message_id = "n4@x"}.text());
  flags("add", "\\Seen", "INBOX", "4");
  dovecot.deliver("alice", "INBOX", TestMail{.from = "Me <alice@example.org>", .message_id = "n5@x"}.text());
  dovecot.deliver("alice", "INBOX", TestMail{.from = "ALICE@Example.ORG", .message_id = "n6@x"}.text());
  dovecot.deliver("alice", "INBOX", TestMail{.from = "eve@example.org", .subject = "", .message_id = "n7@x"}.text());

  const FolderSyncResult r = synced("INBOX", "inbox");
  EXPECT_TRUE(r.changed);
  EXPECT_EQ(stored_uids("INBOX"), (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(state_of("INBOX", "last_uid"), "7");
  EXPECT_EQ(column("INBOX", 4, "seen"), "1");
  const std::vector<NewMailNotice> want = {
      {"Bob", "lunch?", "1:" + column("INBOX", 3, "thread_id"), column("INBOX", 3, "snippet")},
      {"eve@example.org", "(no subject)", "1:" + column("INBOX", 7, "thread_id"), column("INBOX", 7, "snippet")},
  };
  EXPECT_EQ(r.new_mail, want);
  EXPECT_EQ(want[0].snippet, "at noon");

  // Other folders never notify.
  dovecot.deliver("alice", "Archive", test_message(20));
  synced("Archive", "archive");
  dovecot.deliver("alice", "Archive", test_message(21));
  const FolderSyncResult archive = synced("Archive", "archive");
  EXPECT_EQ(stored_uids("Archive"), (std::vector<std::uint32_t>{1, 2}));
  EXPECT_TRUE(archive.new_mail.empty());
}

TEST_F(FolderSync, FlagChangesAndRemovalsOnTheServerReachTheStore) {
  dovecot.write_maildir("alice", "INBOX", numbered(1, 4));
  dovecot.write_maildir("alice", "INBOX", numbered(5, 5), "S");
  synced("INBOX", "inbox");
  ASSERT_EQ(stored_uids("INBOX").size(), 5u);
  EXPECT_EQ(column("INBOX", 5, "seen"), "1");

  flags("add", "\\Seen", "INBOX", "1");
  flags("add", "\\Flagged", "INBOX", "2");
  flags("add", "\\Deleted", "INBOX", "3");  // marked, not yet expunged
  expunge("INBOX", "4");
  flags("remove", "\\Seen", "INBOX", "5");
  const FolderSyncResult r = synced("INBOX", "inbox");
  EXPECT_TRUE(r.changed);
  EXPECT_EQ(stored_uids("INBOX"), (std::vector<std::uint32_t>{1, 2, 5}));
  EXPECT_EQ(column("INBOX", 1, "seen") + column("INBOX", 1, "flagged"), "10");
  EXPECT_EQ(column("INBOX", 2, "seen") + column("INBOX", 2, "flagged"), "01");
  EXPECT_EQ(column("INBOX", 5, "seen") + column("INBOX", 5, "flagged"), "00");
  EXPECT_EQ(search_rows(), "3");  // the removed messages' search rows went with them
  EXPECT_EQ(t.value("SELECT sum(cnt) FROM thread_sum WHERE account_id=1"), "3");

  // Nothing changed since: nothing is written, and nothing is stored twice.
  const FolderSyncResult again = synced("INBOX", "inbox");
  EXPECT_FALSE(again.changed);
  EXPECT_EQ(stored_uids("INBOX"), (std::vector<std::uint32_t>{1, 2, 5}));
}

// A large folder's flags come in windows of stored UIDs; every window's changes and removals
// count, and the last window also covers mail that came since.
TEST_F(FolderSync, AFlagPassInWindowsSeesEveryChangeAndRemoval) {
  dovecot.write_maildir("alice", "INBOX", numbered(1, 7), "S");
  synced("INBOX", "inbox");
  ASSERT_EQ(stored_uids("INBOX").size(), 7u);

  flags("remove", "\\Seen", "INBOX", "1");
  flags("add", "\\Flagged", "INBOX", "4");
  expunge("INBOX", "3");
  expunge("INBOX", "6");
  flags("remove", "\\Seen", "INBOX", "7");
  dovecot.write_maildir("alice", "INBOX", numbered(8, 8), "S");
  const FolderSyncResult r = synced("INBOX", "inbox", FolderSyncInput{.flag_window = 2});
  EXPECT_TRUE(r.changed);
  EXPECT_EQ(stored_uids("INBOX"), (std::vector<std::uint32_t>{1, 2, 4, 5, 7, 8}));
  EXPECT_EQ(column("INBOX", 1, "seen") + column("INBOX", 1, "flagged"), "00");
  EXPECT_EQ(column("INBOX", 4, "seen") + column("INBOX", 4, "flagged"), "11");
  EXPECT_EQ(column("INBOX", 7, "seen") + column("INBOX", 7, "flagged"), "00");
  EXPECT_EQ(column("INBOX", 8, "seen"), "1");
}

TEST_F(FolderSync, AnEmptiedServerFolderEmptiesTheStoredOne) {
  dovecot.write_maildir("alice", "INBOX", numbered(1, 3));
  synced("INBOX", "inbox");
  ASSERT_EQ(stored_uids("INBOX").size(), 3u);
  dovecot.doveadm({"expunge", "-u", "alice", "mailbox", "INBOX", "all"});
  const FolderSyncResult r = synced("INBOX", "inbox");
  EXPECT_TRUE(r.changed);
  EXPECT_TRUE(stored_uids("INBOX").empty());
  EXPECT_EQ(search_rows(), "0");
  EXPECT_EQ(state_of("INBOX", "last_uid"), "3");  // the next message is new above it
  dovecot.deliver("alice", "INBOX", test_message(4));
  synced("INBOX", "inbox");
  EXPECT_EQ(stored_uids("INBOX"), (std::vector<std::uint32_t>{4}));
}

TEST_F(FolderSync, AChangedUidValidityRefetchesTheFolderAndKeepsLocalPlaceholders) {
  dovecot.doveadm({"mailbox", "create", "-u", "alice", "Lists"});
  for (int n = 1; n <= 3; ++n) dovecot.deliver("alice", "Lists", test_message(n));
  synced("Lists", "other");
  ASSERT_EQ(stored_uids("Lists").size(), 3u);
  const std::string before = state_of("Lists", "uidvalidity");
  t.exec(
      fmt::format("INSERT INTO messages(account_id, folder, role, uid, message_id, thread_id, subject, created) "
                  "VALUES(1, 'Lists', 'other', NULL, 'moved@x', 'moved@x', 'placeholder', {})",
                  unix_time_now()));
  {
    auto g = db::lock_db(*t.state->db);
    ASSERT_TRUE(db::save_folder_oldest_uid(g.conn(), 1, "Lists", 1));
    ASSERT_TRUE(db::save_folder_modseq(g.conn(), 1, "Lists", 9));
  }

  dovecot.doveadm({"mailbox", "delete", "-u", "alice", "Lists"});
  dovecot.doveadm({"mailbox", "create", "-u", "alice", "Lists"});
  dovecot.deliver("alice", "Lists", test_message(10));
  dovecot.deliver("alice", "Lists", test_message(11));
  const FolderSyncResult r = synced("Lists", "other");
  EXPECT_TRUE(r.changed);
  EXPECT_EQ(stored_uids("Lists"), (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(column("Lists", 1, "subject"), "message 10");
  EXPECT_NE(state_of("Lists", "uidvalidity"), before);
  EXPECT_EQ(state_of("Lists", "uidvalidity"), std::to_string(server_uidvalidity("Lists")));
  EXPECT_EQ(state_of("Lists", "last_uid"), "2");
  EXPECT_EQ(state_of("Lists", "oldest_uid") + "," + state_of("Lists", "modseq"), "0,0");  // a fresh row
  EXPECT_EQ(t.value("SELECT subject FROM messages WHERE folder='Lists' AND uid IS NULL"), "placeholder");
  EXPECT_EQ(search_rows(), "2");
}

TEST_F(FolderSync, NewDraftOrDeletedMessagesAreNotStoredButPassedOver) {
  dovecot.write_maildir("alice", "INBOX", numbered(1, 1));
  dovecot.write_maildir("alice", "INBOX", numbered(2, 2), "D");  // \Draft
  dovecot.write_maildir("alice", "INBOX", numbered(3, 3), "T");  // \Deleted
  synced("INBOX", "inbox");
  EXPECT_EQ(stored_uids("INBOX"), (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(state_of("INBOX", "last_uid"), "3");

  dovecot.deliver("alice", "INBOX", test_message(4));
  dovecot.deliver("alice", "INBOX", test_message(5));
  flags("add", "\\Draft", "INBOX", "4");
  flags("add", "\\Deleted", "INBOX", "5");
  const FolderSyncResult r = synced("INBOX", "inbox");
  EXPECT_EQ(stored_uids("INBOX"), (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(state_of("INBOX", "last_uid"), "5");
  EXPECT_TRUE(r.new_mail.empty());
}

TEST_F(FolderSync, AMessageStoredInAnotherFolderIsCopiedNotDownloaded) {
  dovecot.deliver("alice", "INBOX", test_message(1));
  synced("INBOX", "inbox");
  dovecot.deliver("alice", "Archive", test_message(2));  // another message first: UIDs differ
  dovecot.deliver("alice", "Archive", test_message(1));
  flags("add", "\\Flagged", "Archive", "2");
  const FolderSyncResult r = synced("Archive", "archive");
  EXPECT_TRUE(r.changed);
  EXPECT_EQ(stored_uids("Archive"), (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(column("Archive", 2, "thread_id"), column("INBOX", 1, "thread_id"));
  EXPECT_EQ(column("Archive", 2, "text_z"), column("INBOX", 1, "text_z"));
  EXPECT_EQ(column("Archive", 2, "role") + column("Archive", 2, "flagged"), "archive1");
  // The copy has no search row of its own: only the two downloaded messages have one.
  EXPECT_EQ(search_rows(), "2");
  EXPECT_EQ(t.value(fmt::format("SELECT count(*) FROM msg_fts WHERE rowid={}", column("Archive", 2, "id"))), "0");
  EXPECT_EQ(state_of("Archive", "last_uid"), "2");
}

TEST_F(FolderSync, AFolderWhoseNewMailIsAllCopiedStillKeepsItsState) {
  dovecot.deliver("alice", "INBOX", test_message(1));
  synced("INBOX", "inbox");
  dovecot.deliver("alice", "Archive", test_message(1));
  synced("Archive", "archive");
  EXPECT_EQ(stored_uids("Archive"), (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(state_of("Archive", "last_uid"), "1");
  EXPECT_FALSE(synced("Archive", "archive").changed);  // not copied a second time
}

TEST_F(FolderSync, DownloadedSentMailIsReported) {
  dovecot.deliver("alice", "Junk", test_message(1));
  EXPECT_FALSE(synced("Junk", "junk").sent_stored);
  dovecot.deliver("alice", "Sent", test_message(2));
  EXPECT_TRUE(synced("Sent", "sent").sent_stored);
  EXPECT_FALSE(synced("Sent", "sent").sent_stored) << "nothing new was downloaded";
}

TEST_F(FolderSync, DownloadsGoInBatchesOf25AndReportProgress) {
  dovecot.write_maildir("alice", "INBOX", numbered(1, 30));
  std::vector<std::pair<std::uint32_t, std::uint32_t>> calls;
  synced("INBOX", "inbox",
         {.progress = [&](std::uint32_t done, std::uint32_t total) { calls.emplace_back(done, total); }});
  EXPECT_EQ(calls, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{25, 30}, {30, 30}}));
  EXPECT_EQ(stored_uids("INBOX").size(), 30u);
}

// Each batch commits with the folder's last UID: a run that breaks off after the first batch
// leaves whole batches stored (the pipeline stores what downloaded before the break), and the
// next run goes on after the last of them without storing anything twice. The hang-up comes
// after the first commit, on the writer's thread, which holds the session to
// the store pipeline's depth and the downloads sent ahead: 24 batches leave some to break off.
TEST_F(FolderSync, ARunBrokenOffAfterABatchGoesOnFromItsCommit) {
  dovecot.write_maildir("alice", "INBOX", numbered(1, 600));
  bool kicked = false;
  auto r = sync("INBOX", "inbox", {.progress = [&](std::uint32_t, std::uint32_t) {
                  if (!std::exchange(kicked, true)) dovecot.doveadm({"kick", "alice"});  // the server hangs up
                }});
  ASSERT_FALSE(r);
  const auto before = stored_uids("INBOX");
  ASSERT_GE(before.size(), 25u);
  ASSERT_LT(before.size(), 600u);
  EXPECT_EQ(before.size() % 25, 0u);
  EXPECT_EQ(before.back(), before.size());  // UIDs 1 up to the last stored, none missing
  EXPECT_EQ(state_of("INBOX", "last_uid"), std::to_string(before.size()));

  session = sign_in();
  std::vector<std::pair<std::uint32_t, std::uint32_t>> calls;
  synced("INBOX", "inbox",
         {.progress = [&](std::uint32_t done, std::uint32_t total) { calls.emplace_back(done, total); }});
  const auto left = static_cast<std::uint32_t>(600 - before.size());
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), std::make_pair(left, left));
  EXPECT_EQ(calls.front().first, std::min(left, 25u));
  const auto uids = stored_uids("INBOX");
  ASSERT_EQ(uids.size(), 600u);
  EXPECT_EQ(uids.back(), 600u);
  EXPECT_EQ(search_rows(), "600");
}

// Some list digests and broken gateways deliver a body without header lines. It is mail on the
// server like any other: stored with empty headers and its bytes as the text, listed in its own
// conversation, found by search, and dated by the server.
TEST_F(FolderSync, AMessageWithoutHeaderLinesIsStoredWithItsBytesAsText) {
  testing::LogCapture log;
  const std::string digest = "Digest of the list, issue 12\r\n\r\nToday's topics: the spring meeting\r\n";
  dovecot.write_maildir("alice", "INBOX", {digest, test_message(2)});
  set_internal_date("INBOX", "Digest of the list", 1'700'000'000);
  synced("INBOX", "inbox");
  EXPECT_EQ(stored_uids("INBOX"), (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(state_of("INBOX", "last_uid"), "2");

  EXPECT_EQ(column("INBOX", 1, "subject") + "|" + column("INBOX", 1, "from_name") + "|" +
                column("INBOX", 1, "from_email") + "|" + column("INBOX", 1, "to_json"),
            "|||[]");
  EXPECT_EQ(column("INBOX", 1, "message_id"), "local-1-INBOX-1@mailclient");
  EXPECT_EQ(column("INBOX", 1, "date"), "1700000000");
  EXPECT_EQ(column("INBOX", 1, "snippet"), "Digest of the list, issue 12 Today's topics: the spring meeting");
  EXPECT_EQ(db::decompress_body(column("INBOX", 1, "text_z")), digest);
  EXPECT_EQ(column("INBOX", 1, "html_z"), "NULL");
  EXPECT_EQ(
      t.value(
          "SELECT inbox || ',' || cnt FROM thread_sum WHERE account_id=1 AND thread_id='local-1-INBOX-1@mailclient'"),
      "1,1");
  EXPECT_EQ(t.value("SELECT rowid FROM msg_fts WHERE msg_fts MATCH 'spring'"), column("INBOX", 1, "id"));
  EXPECT_EQ(log.text().find("passed over"), std::string::npos) << log.text();
}

// A message of a few MB downloads in one piece with the small ones of its batch, and each is
// stored whole: the attachment's decoded size, and the small messages' own text.
TEST_F(FolderSync, ALargeMessageAndTheSmallOnesOfItsBatchAreStoredWhole) {
  std::string data(1'500'000, '\0');
  std::uint32_t seed = 7;
  for (char& c : data) c = static_cast<char>((seed = seed * 1664525u + 1013904223u) >> 24);
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(data.data()), data.size());
  std::string large =
      "From: Carol <carol@example.org>\r\nSubject: the scan\r\nMessage-ID: <scan@example.org>\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nThe scan is "
      "attached.\r\n"
      "--b\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"scan.bin\"\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\n";
  for (std::string_view rest = encoded; !rest.empty(); rest.remove_prefix(std::min<std::size_t>(76, rest.size())))
    large.append(rest.substr(0, 76)).append("\r\n");
  large += "--b--\r\n";
  g_free(encoded);
  dovecot.write_maildir("alice", "INBOX", {test_message(1, "first body"), large, test_message(3, "third body")});

  synced("INBOX", "inbox");
  EXPECT_EQ(stored_uids("INBOX"), (std::vector<std::uint32_t>{1, 2, 3}));
  EXPECT_EQ(column("INBOX", 2, "attachments"),
            R"([{"index":0,"name":"scan.bin","size":1500000,"mime":"application/octet-stream"}])");
  EXPECT_EQ(column("INBOX", 2, "snippet"), "The scan is attached.");
  EXPECT_EQ(db::decompress_body(column("INBOX", 1, "text_z")), "first body 1\r\n");
  EXPECT_EQ(db::decompress_body(column("INBOX", 3, "text_z")), "third body 3\r\n");
}

TEST_F(FolderSync, WithCondstoreTheModSequenceIsKeptAfterACompleteFlagPass) {
  dovecot.write_maildir("alice", "INBOX", numbered(1, 2));
  const FolderSyncResult first = synced("INBOX", "inbox", {.caps = {.condstore = true}});
  ASSERT_TRUE(first.highest_modseq);
  // The first run finds no row to store it in; the row it creates starts at 0.
  EXPECT_EQ(state_of("INBOX", "modseq"), "0");
  flags("add", "\\Seen", "INBOX", "1");
  const FolderSyncResult second = synced("INBOX", "inbox", {.caps = {.condstore = true}});
  ASSERT_TRUE(second.highest_modseq);
  EXPECT_GT(*second.highest_modseq, *first.highest_modseq);
  EXPECT_EQ(state_of("INBOX", "modseq"), std::to_string(*second.highest_modseq));
  EXPECT_EQ(column("INBOX", 1, "seen"), "1");
}

// Over 3000 stored rows, a quick run asks only for what changed since the stored mod-sequence
// and finds no removals; a full run lists the folder's UIDs and does.
TEST_F(FolderSync, LargeFoldersUseChangedSinceAndFindRemovalsInFullRounds) {
  dovecot.write_maildir("alice", "INBOX", numbered(1, 1));
  synced("INBOX", "inbox", {.caps = {.condstore = true}});
  dovecot.write_maildir("alice", "INBOX", numbered(2, 3002));
  synced("INBOX", "inbox", {.caps = {.condstore = true}});  // stores 3001 new messages and the mod-sequence
  ASSERT_EQ(stored_uids("INBOX").size(), 3002u);
  ASSERT_NE(state_of("INBOX", "modseq"), "0");

  flags("add", "\\Flagged", "INBOX", "7");
  expunge("INBOX", "9");
  const FolderSyncResult quick = synced("INBOX", "inbox", {.caps = {.condstore = true}});
  EXPECT_TRUE(quick.changed);
  EXPECT_EQ(column("INBOX", 7, "flagged"), "1");
  EXPECT_EQ(column("INBOX", 9, "subject"), "message 9");  // stays until a full round
  EXPECT_EQ(state_of("INBOX", "modseq"), std::to_string(*quick.highest_modseq));

  const FolderSyncResult full = synced("INBOX", "inbox", {.full = true, .caps = {.condstore = true}});
  EXPECT_TRUE(full.changed);
  EXPECT_EQ(column("INBOX", 9, "subject"), "");
  EXPECT_EQ(stored_uids("INBOX").size(), 3001u);
}

// ---- a scripted server ----------------------------------------------------------------------

using testing::ScriptServer;
using Step = ScriptServer::Step;

// An IMAP literal of `bytes`.
std::string literal(const std::string& bytes) { return "{" + std::to_string(bytes.size()) + "}\r\n" + bytes; }

class ScriptedSync : public ::testing::Test {
 protected:
  ScriptedSync() {
    t.exec("INSERT INTO accounts(id, name, email) VALUES(1, 'Work', 'alice@example.org')");
    auto g = db::lock_db(*t.state->db);
    auto a = db::load_account(g.conn(), 1);
    EXPECT_TRUE(a && *a);
    if (a && *a) account = **a;
  }

  // The conversation up to a signed-in session, then `steps`, then silence.
  static std::vector<Step> script(std::vector<Step> steps) {
    std::vector<Step> all{Step::tls(), Step::send("* OK ready\r\n"), Step::expect_line(),
                          Step::send("{tag} OK signed in\r\n")};
    all.insert(all.end(), steps.begin(), steps.end());
    all.push_back(Step::hold());
    return all;
  }

  Result<FolderSyncResult> sync_with(ScriptServer& server, bool condstore = false) {
    auto s = connect_imap({.id = 1,
                           .username = "alice",
                           .host = "localhost",
                           .port = server.port(),
                           .security = "ssl",
                           .auth = "password"},
                          "secret");
    if (!s) return std::unexpected(std::move(s).error());
    (*s)->set_read_limit(5s);
    return sync_folder(**s, t.db(), account, {.folder = "INBOX", .role = "inbox", .caps = {.condstore = condstore}});
  }

  // Three stored INBOX messages, UIDs 1 to 3, under UIDVALIDITY 5 and mod-sequence 50.
  void store_three() {
    auto g = db::lock_db(*t.state->db);
    for (std::uint32_t uid = 1; uid <= 3; ++uid) {
      auto m = parse::parse_message(test_message(static_cast<int>(uid)), {});
      ASSERT_TRUE(m);
      ASSERT_TRUE(db::store_message(g.conn(), {1, "INBOX", "inbox", uid, false, false}, *m));
    }
    ASSERT_TRUE(db::save_folder_state(g.conn(), 1, "INBOX", "inbox", 5, 3));
    ASSERT_TRUE(db::save_folder_modseq(g.conn(), 1, "INBOX", 50));
  }
  std::string stored_uids() {
    return t.value("SELECT group_concat(uid) FROM (SELECT uid FROM messages WHERE folder='INBOX' ORDER BY uid)");
  }

  testing::TestCa ca;
  testing::TrustFile trust{ca.ca_file()};
  testing::TestState t;
  db::Account account;
};

// A SELECT answer without EXISTS tells nothing of the folder's size: a first sync waits for one
// that does rather than take the folder for empty.
TEST_F(ScriptedSync, AFirstSyncWithoutExistsFetchesNothingAndSavesNoState) {
  ScriptServer server(
      script({Step::expect_line(),
              Step::send("* OK [UIDVALIDITY 5] ok\r\n* OK [UIDNEXT 4] ok\r\n{tag} OK [READ-WRITE] done\r\n")}),
      &ca);
  auto r = sync_with(server);
  ASSERT_TRUE(r) << error_text(r.error());
  EXPECT_FALSE(r->changed);
  const auto lines = server.lines();
  ASSERT_EQ(lines.size(), 2u);  // LOGIN and SELECT, no FETCH
  EXPECT_TRUE(lines[1].ends_with(" SELECT \"INBOX\"")) << lines[1];
  EXPECT_EQ(t.value("SELECT count(*) FROM folders"), "0");
}

TEST_F(ScriptedSync, StoredMessagesSurviveASelectWithoutExists) {
  store_three();
  ScriptServer server(
      script({Step::expect_line(),
              Step::send("* OK [UIDVALIDITY 5] ok\r\n* OK [UIDNEXT 4] ok\r\n{tag} OK [READ-WRITE] done\r\n"),
              Step::expect_line(),
              Step::send("* 1 FETCH (UID 1 FLAGS (\\Seen))\r\n* 2 FETCH (UID 2 FLAGS ())\r\n"
                         "* 3 FETCH (UID 3 FLAGS ())\r\n{tag} OK done\r\n")}),
      &ca);
  auto r = sync_with(server);
  ASSERT_TRUE(r) << error_text(r.error());
  EXPECT_EQ(stored_uids(), "1,2,3");
  EXPECT_EQ(t.value("SELECT seen FROM messages WHERE uid=1"), "1");
  const auto lines = server.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[2].ends_with(" UID FETCH 1:* (UID FLAGS)")) << lines[2];
}

struct FlagAnswerCase {
  const char* name;
  std::string answer;  // the untagged part of the answer to the flag listing
  std::string uids;    // stored afterwards
  std::string modseq;  // stored afterwards
};

// A folder that reports messages but lists none is no proof that the stored ones are gone:
// nothing is removed, and the pass is not complete, so its mod-sequence is not kept.
const FlagAnswerCase kFlagAnswers[] = {
    {"empty_listing_removes_nothing", "", "1,2,3", "50"},
    {"listing_without_a_uid_removes_it", "* 1 FETCH (UID 1 FLAGS ())\r\n* 2 FETCH (UID 2 FLAGS ())\r\n", "1,2", "77"},
};

class ScriptedFlagAnswer : public ScriptedSync, public ::testing::WithParamInterface<FlagAnswerCase> {};

TEST_P(ScriptedFlagAnswer, DecidesWhatIsRemoved) {
  store_three();
  ScriptServer server(script({Step::expect_line(),
                              Step::send("* 3 EXISTS\r\n* OK [UIDVALIDITY 5] ok\r\n* OK [UIDNEXT 4] ok\r\n"
                                         "* OK [HIGHESTMODSEQ 77] ok\r\n{tag} OK [READ-WRITE] done\r\n"),
                              Step::expect_line(), Step::send(GetParam().answer + "{tag} OK done\r\n")}),
                      &ca);
  auto r = sync_with(server, /*condstore=*/true);
  ASSERT_TRUE(r) << error_text(r.error());
  EXPECT_EQ(stored_uids(), GetParam().uids);
  EXPECT_EQ(t.value("SELECT modseq FROM folders WHERE name='INBOX'"), GetParam().modseq);
  const auto lines = server.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[1].ends_with(" SELECT \"INBOX\" (CONDSTORE)")) << lines[1];
}

INSTANTIATE_TEST_SUITE_P(Imap, ScriptedFlagAnswer, ::testing::ValuesIn(kFlagAnswers),
                         [](const auto& info) { return std::string(info.param.name); });

struct BodylessCase {
  const char* name;
  const char* body;  // the BODY[] item as the server sends it
};

const BodylessCase kBodyless[] = {{"nil", "NIL"}, {"empty_literal", "{0}\r\n"}};

class ScriptedBodyless : public ScriptedSync, public ::testing::WithParamInterface<BodylessCase> {};

TEST_P(ScriptedBodyless, IsLoggedAndPassedOver) {
  testing::LogCapture log;
  const std::string header = "Message-ID: <b1@example.org>\r\n\r\n";
  ScriptServer server(
      script(
          {Step::expect_line(),
           Step::send("* 1 EXISTS\r\n* OK [UIDVALIDITY 5] ok\r\n* OK [UIDNEXT 2] ok\r\n{tag} OK [READ-WRITE] done\r\n"),
           Step::expect_line(),
           Step::send("* 1 FETCH (UID 1 FLAGS () RFC822.SIZE 120 BODY[HEADER.FIELDS (MESSAGE-ID)] " + literal(header) +
                      ")\r\n{tag} OK done\r\n"),
           Step::expect_line(),
           Step::send(std::string("* 1 FETCH (UID 1 FLAGS () INTERNALDATE \"01-Jan-2024 10:00:00 +0000\" BODY[] ") +
                      GetParam().body + ")\r\n{tag} OK done\r\n")}),
      &ca);
  auto r = sync_with(server);
  ASSERT_TRUE(r) << error_text(r.error());
  EXPECT_EQ(t.value("SELECT count(*) FROM messages"), "0");
  EXPECT_EQ(t.value("SELECT last_uid FROM folders WHERE name='INBOX'"), "1");  // not asked for again
  const auto lines = server.lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(lines[2].ends_with(" FETCH 1:* (UID FLAGS RFC822.SIZE BODY.PEEK[HEADER.FIELDS (MESSAGE-ID)])"))
      << lines[2];
  EXPECT_TRUE(lines[3].ends_with(" UID FETCH 1 (UID FLAGS INTERNALDATE BODY.PEEK[])")) << lines[3];
  EXPECT_NE(log.text().find("[WARN] account 1: INBOX UID 1: the server sent no body, passed over"), std::string::npos)
      << log.text();
}

INSTANTIATE_TEST_SUITE_P(Imap, ScriptedBodyless, ::testing::ValuesIn(kBodyless),
                         [](const auto& info) { return std::string(info.param.name); });

// While the first batch of 26 new messages downloads, the server tells of a flag change on
// message 26 (another client read it), then hangs up. The stored state must not pass message
// 26, which was never downloaded.
TEST_F(ScriptedSync, AnUnsolicitedFetchDuringADownloadDoesNotPassUnfetchedMail) {
  testing::LogCapture log;
  std::string summaries, bodies;
  for (int n = 1; n <= 26; ++n) summaries += fmt::format("* {0} FETCH (UID {0} FLAGS () RFC822.SIZE 100)\r\n", n);
  for (int n = 1; n <= 25; ++n) {
    bodies += fmt::format("* {0} FETCH (UID {0} FLAGS () INTERNALDATE \"01-Jan-2024 10:00:00 +0000\" BODY[] {1})\r\n",
                          n, literal(test_message(n)));
  }
  bodies += "* 26 FETCH (UID 26 FLAGS (\\Seen))\r\n";
  ScriptServer server(
      script({Step::expect_line(),
              Step::send(
                  "* 26 EXISTS\r\n* OK [UIDVALIDITY 5] ok\r\n* OK [UIDNEXT 27] ok\r\n{tag} OK [READ-WRITE] done\r\n"),
              Step::expect_line(), Step::send(summaries + "{tag} OK done\r\n"), Step::expect_line(),
              Step::send(bodies + "{tag} OK done\r\n"), Step::close()}),
      &ca);
  auto r = sync_with(server);
  ASSERT_FALSE(r);  // the connection ended before the second batch
  EXPECT_EQ(t.value("SELECT count(*) FROM messages"), "25");
  EXPECT_EQ(t.value("SELECT last_uid FROM folders WHERE name='INBOX'"), "25");
  EXPECT_EQ(log.text().find("UID 26"), std::string::npos) << log.text();
  EXPECT_TRUE(server.lines().at(3).ends_with(" UID FETCH 1:25 (UID FLAGS INTERNALDATE BODY.PEEK[])"))
      << server.lines().at(3);
}

}  // namespace
}  // namespace tovrel::imap

namespace tovrel::imap {
namespace {

// The answers to UID FETCH of bodies for `first`..`last`, without the tagged line.
std::string bodies_of(int first, int last) {
  std::string out;
  for (int n = first; n <= last; ++n) {
    out += fmt::format("* {0} FETCH (UID {0} FLAGS () INTERNALDATE \"01-Jan-2024 10:00:00 +0000\" BODY[] {1})\r\n", n,
                       literal(test_message(n)));
  }
  return out;
}

// The connection breaks while two batches are out: the first answer came whole, the second
// stopped in the middle of a message. (The tags count the commands of the session: LOGIN is 1.) Only the first batch is
// stored and claimed by the folder's state; the next run asks for the rest from there and stores each message once.
TEST_F(ScriptedSync, AConnectionCutWithTwoBatchesOutResumesWithoutLossOrCopies) {
  std::string summaries;
  for (int n = 1; n <= 60; ++n) summaries += fmt::format("* {0} FETCH (UID {0} FLAGS () RFC822.SIZE 100)\r\n", n);
  const std::string select =
      "* 60 EXISTS\r\n* OK [UIDVALIDITY 5] ok\r\n* OK [UIDNEXT 61] ok\r\n{tag} OK [READ-WRITE] done\r\n";
  const std::string cut = bodies_of(26, 30) + "* 31 FETCH (UID 31 FLAGS () BODY[] {500}\r\nFrom: half";
  {
    ScriptServer server(script({Step::expect_line(), Step::send(select), Step::expect_line(),
                                Step::send(summaries + "{tag} OK done\r\n"), Step::expect_line(), Step::expect_line(),
                                Step::send(bodies_of(1, 25)), Step::send("4 OK done\r\n" + cut), Step::close()}),
                        &ca);
    auto r = sync_with(server);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is_connection()) << error_text(r.error());
    const auto lines = server.lines();
    ASSERT_GE(lines.size(), 5u);
    EXPECT_TRUE(lines[3].ends_with(" UID FETCH 1:25 (UID FLAGS INTERNALDATE BODY.PEEK[])")) << lines[3];
    EXPECT_TRUE(lines[4].ends_with(" UID FETCH 26:50 (UID FLAGS INTERNALDATE BODY.PEEK[])")) << lines[4];
  }
  EXPECT_EQ(t.value("SELECT count(*) FROM messages"), "25");
  EXPECT_EQ(t.value("SELECT last_uid FROM folders WHERE name='INBOX'"), "25");

  std::string flags;
  for (int n = 1; n <= 25; ++n) flags += fmt::format("* {0} FETCH (UID {0} FLAGS ())\r\n", n);
  std::string rest;
  for (int n = 26; n <= 60; ++n) rest += fmt::format("* {0} FETCH (UID {0} FLAGS () RFC822.SIZE 100)\r\n", n);
  ScriptServer again(
      script({Step::expect_line(), Step::send(select), Step::expect_line(), Step::send(flags + "{tag} OK done\r\n"),
              Step::expect_line(), Step::send(rest + "{tag} OK done\r\n"), Step::expect_line(), Step::expect_line(),
              Step::send(bodies_of(26, 50) + "5 OK done\r\n" + bodies_of(51, 60) + "6 OK done\r\n")}),
      &ca);
  auto r = sync_with(again);
  ASSERT_TRUE(r) << error_text(r.error());
  const auto lines = again.lines();
  ASSERT_GE(lines.size(), 6u);
  EXPECT_TRUE(lines[3].ends_with(" UID FETCH 26:* (UID FLAGS RFC822.SIZE BODY.PEEK[HEADER.FIELDS (MESSAGE-ID)])"))
      << lines[3];
  EXPECT_TRUE(lines[4].ends_with(" UID FETCH 26:50 (UID FLAGS INTERNALDATE BODY.PEEK[])")) << lines[4];
  EXPECT_TRUE(lines[5].ends_with(" UID FETCH 51:60 (UID FLAGS INTERNALDATE BODY.PEEK[])")) << lines[5];
  std::string want;
  for (int n = 1; n <= 60; ++n) want += (n > 1 ? "," : "") + std::to_string(n);
  EXPECT_EQ(stored_uids(), want);
  EXPECT_EQ(t.value("SELECT count(DISTINCT uid) FROM messages"), "60");
  EXPECT_EQ(t.value("SELECT last_uid FROM folders WHERE name='INBOX'"), "60");
}

}  // namespace
}  // namespace tovrel::imap
