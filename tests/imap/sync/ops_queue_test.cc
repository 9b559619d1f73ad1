// The replay of queued operations against a private Dovecot, once as it comes (MOVE and
// UIDPLUS) and once advertising neither. doveadm, a second client, shows what the server holds.
#include "imap/sync/ops_queue.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <sstream>

#include "actions/act.h"
#include "actions/undo.h"
#include "db/ops.h"
#include "drafts/draft_store.h"
#include "engine/discovery.h"
#include "engine/imap_mail_session.h"
#include "engine/sync_round.h"
#include "harness/log_capture.h"
#include "harness/sync_fixture.h"
#include "lib/clock.h"

namespace tovrel::imap {
namespace {

using testing::ScriptServer;
using Step = ScriptServer::Step;

// Encodes a message for the "raw" field of an append row, in the standard alphabet with padding.
std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  // The length libsodium gives counts the terminating NUL, which must not end up in the JSON: 3
  // bytes need a buffer of 5, of which 4 are text.
  out.pop_back();
  return out;
}

testing::Dovecot::Options server_options(bool plain) {
  testing::Dovecot::Options o;
  if (plain) o.capabilities = testing::Dovecot::kPlainCapabilities;
  return o;
}

// The parameter: whether the server advertises neither MOVE nor UIDPLUS.
class OpsQueue : public SyncTest, public ::testing::WithParamInterface<bool> {
 protected:
  // The parameter is already set when the fixture is constructed, so the server can start with the
  // right capabilities. `caps` is then read from what the session reports rather than from the
  // parameter, so the first test can compare the two.
  OpsQueue() : SyncTest(server_options(GetParam())) {
    auto names = imap().capabilities();
    EXPECT_TRUE(names) << error_text(names.error());
    if (names) caps = server_caps_of(*names);
  }

  ImapSession& imap() { return *session; }
  // The folders and their roles, found as the engine finds them (on a session of its own).
  void discover() {
    engine::ImapMailSession other(sign_in());
    auto found = engine::discover_folders(t.db(), other, account());
    ASSERT_TRUE(found) << error_text(found.error());
  }
  // Takes the session as an argument so that a test can replay the same queue over a connection
  // that breaks, with the capabilities of the real server.
  Result<bool> replay(ImapSession& on) { return run_ops_queue(on, t.db(), account(), caps, &t.env().draft_uploads); }
  // True when the run succeeded and at least one row went through. An error is recorded as a test
  // failure and reads as false.
  bool replayed() {
    auto r = replay(imap());
    EXPECT_TRUE(r) << error_text(r.error());
    return r && *r;
  }
  // Rows can wait for their time, for the undo delay or after a failure. This makes the open ones
  // due now instead of letting the test sleep.
  void make_due() { t.exec("UPDATE ops SET run_at=0 WHERE done=0"); }
  // Runs one engine round with the fixture's own `memory`, `full` and `wake`, which therefore
  // carry over from round to round. A failed ASSERT leaves this helper but not the test that
  // called it.
  void round() {
    auto r = engine::sync_round(imap(), t.env(), account(), memory, full, wake, caps);
    ASSERT_TRUE(r) << error_text(r.error());
  }
  // Queues a row for account 1 that is due at once (run_at 0). The UIDs are those of `folder`, the
  // source. Returns 0 when queueing failed, after recording the error.
  std::int64_t queue(const char* kind, const char* folder, const char* target, const char* uids,
                     const std::string& data = "{}") {
    auto g = db::lock_db(t.db());
    auto id = db::queue_op(g.conn(), 1, "b1", kind, folder, target, uids, data, 0);
    EXPECT_TRUE(id) << error_text(id.error());
    return id ? *id : 0;
  }

  // Each message of the folder on the server as "<message-id> flags", in UID order.
  std::vector<std::string> server(const std::string& folder) {
    const std::string out =
        dovecot.doveadm({"-f", "flow", "fetch", "-u", "alice", "hdr.message-id flags", "mailbox", folder, "all"});
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
      const auto mid = line.find("hdr.message-id=");
      const auto flags = line.find(" flags=");
      if (mid == std::string::npos || flags == std::string::npos) continue;
      lines.push_back(line.substr(mid + 15, flags - mid - 15) + " " + line.substr(flags + 7));
    }
    return lines;
  }
  // The server's line of the message in the folder; "" when it is not there.
  std::string on_server(const std::string& folder, const std::string& message_id) {
    // The space after the id keeps it from matching a longer one. The first match is returned, so
    // this cannot show that a message is there twice; tests that care count the lines of server().
    for (const auto& l : server(folder))
      if (l.starts_with(message_id + " ") || l == message_id) return l;
    return "";
  }
  // The database holds Message-IDs without angle brackets, unlike the lines of server(). The id is
  // pasted into the SQL and must not hold a single quote.
  std::string thread_of(const std::string& message_id) {
    return t.value("SELECT thread_id FROM messages WHERE account_id=1 AND message_id='" + message_id + "'");
  }
  // Runs a user action on the whole conversation of the message, addressed as "account:thread",
  // inside a transaction. The batch it returns is what undo_batch() needs to take the action back.
  std::string act(const std::string& action, const std::string& message_id) {
    const std::string conv = "1:" + thread_of(message_id);
    auto g = db::lock_db(t.db());
    auto r = db::in_transaction(g.conn(), db::Transaction::Mode::kDeferred,
                                [&] { return actions::act(g.conn(), {.convs = {conv}, .action = action}); });
    EXPECT_TRUE(r) << action << ": " << error_text(r.error());
    return r ? r->batch : "";
  }

  ServerCaps caps;
  engine::RoundMemory memory;
  std::atomic<bool> full{false};
  WakeSignal wake;
};

// Guards the rest of the suite: if the plain server still advertised MOVE or UIDPLUS, both runs
// would take the same path and the fallbacks would go untested.
TEST_P(OpsQueue, TheServerAdvertisesWhatTheRunExpects) {
  EXPECT_EQ(caps.move, !GetParam());
  EXPECT_EQ(caps.uidplus, !GetParam());
}

// What one row should leave on the server: the message in the folder, with the flag when one
// is given, or (present false) no longer there. Without UIDPLUS a message another client
// flagged \Deleted stays in INBOX, so our INBOX removals can only leave their messages flagged.
struct Holds {
  const char* folder;
  const char* message_id;
  bool present;
  const char* flag = "";
};
// What `target` means depends on the kind: the destination folder for move, copy and label, the
// STORE item for flag, the Message-ID for undraft, the new name for create. `after` is empty where
// the messages have nothing to show.
struct KindCase {
  const char* kind;
  const char* folder;
  const char* target;
  const char* uids;
  std::string data;
  std::vector<Holds> after;
};

TEST_P(OpsQueue, EveryKindReachesTheServer) {
  // Messages 1 to 8 get the UIDs 1 to 8 and the quoted one gets 9. UIDs do not shift when others
  // leave, so the rows below can go on naming them after earlier rows have removed messages.
  std::vector<std::string> inbox = numbered(1, 8);
  inbox.push_back(TestMail{.message_id = R"(q"u\ote@example.org)"}.text());  // sent escaped, not stripped
  dovecot.write_maildir("alice", "INBOX", inbox);
  dovecot.doveadm({"mailbox", "create", "-u", "alice", "Work"});
  // This message gets UID 1 in Work. The label row later puts message 3 beside it, so the unlabel
  // row for UID 1 shows that just the named message goes.
  dovecot.deliver("alice", "Work", test_message(9));
  // Another client's message, flagged \Deleted but not expunged: it must stay.
  dovecot.doveadm({"flags", "add", "-u", "alice", "\\Deleted", "mailbox", "INBOX", "uid", "8"});
  synced("INBOX", "inbox");
  // Makes sure the odd Message-ID arrived intact; otherwise the last undraft row would find it
  // absent without having removed anything.
  ASSERT_NE(on_server("INBOX", R"(<q"u\ote@example.org>)"), "");

  // The rows share one mailbox and run in this order: label has to come before unlabel, and the
  // flag is set before it is taken off.
  const KindCase cases[] = {
      {"move",
       "INBOX",
       "Archive",
       "1",
       "{}",
       {{"Archive", "<m1@example.org>", true}, {"INBOX", "<m1@example.org>", false}}},
      {"copy", "INBOX", "Junk", "2", "{}", {{"Junk", "<m2@example.org>", true}, {"INBOX", "<m2@example.org>", true}}},
      {"label", "INBOX", "Work", "3", "{}", {{"Work", "<m3@example.org>", true}, {"INBOX", "<m3@example.org>", true}}},
      {"flag", "INBOX", "+FLAGS.SILENT (\\Flagged)", "4", "{}", {{"INBOX", "<m4@example.org>", true, "\\Flagged"}}},
      {"flag", "INBOX", "-FLAGS.SILENT (\\Flagged)", "4", "{}", {{"INBOX", "<m4@example.org>", true}}},
      {"unlabel", "Work", "", "1", "{}", {{"Work", "<m9@example.org>", false}, {"Work", "<m3@example.org>", true}}},
      {"purge", "INBOX", "", "5", "{}", {{"INBOX", "<m5@example.org>", false}}},
      {"create", "", "Projects/2024", "", "{}", {}},
      {"append",
       "Archive",
       "",
       "",
       R"({"raw":")" + base64(test_message(50)) + R"("})",
       {{"Archive", "<m50@example.org>", true, "\\Seen"}}},
      {"undraft", "INBOX", "<m6@example.org>", "", "{}", {{"INBOX", "<m6@example.org>", false}}},
      {"undraft", "INBOX", R"(<q"u\ote@example.org>)", "", "{}", {{"INBOX", R"(<q"u\ote@example.org>)", false}}},
  };
  // The queue is replayed after each row, so a failure points at its own kind. A row must also end
  // as done, not merely have had its effect.
  for (const KindCase& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.target);
    const std::int64_t id = queue(c.kind, c.folder, c.target, c.uids, c.data);
    EXPECT_TRUE(replayed());
    EXPECT_EQ(t.value("SELECT done FROM ops WHERE id=" + std::to_string(id)), "1");
    for (const Holds& h : c.after) {
      const std::string line = on_server(h.folder, h.message_id);
      const bool left_flagged =
          GetParam() && std::string(h.folder) == "INBOX" && line.find("\\Deleted") != std::string::npos;
      EXPECT_EQ(!line.empty() && !left_flagged, h.present) << h.folder << ": " << line;
      if (*h.flag != '\0') EXPECT_NE(line.find(h.flag), std::string::npos) << line;
    }
  }
  // The create row has no messages to check, so the folder list shows its effect.
  EXPECT_NE(dovecot.doveadm({"mailbox", "list", "-u", "alice"}).find("Projects/2024"), std::string::npos);
  // The other client's message stays; without UIDPLUS ours stay beside it, flagged \Deleted.
  EXPECT_NE(on_server("INBOX", "<m8@example.org>"), "");
  for (const char* ours : {"<m1@example.org>", "<m5@example.org>", "<m6@example.org>"})
    EXPECT_EQ(on_server("INBOX", ours) != "", GetParam()) << ours;
}

// Three actions on three conversations are queued behind the undo delay. One of them is undone
// before the queue runs, and the round then has to send the other two and nothing of the third.
TEST_P(OpsQueue, ActionsReachTheServerAndUndoWithinTheDelaySendsNothing) {
  dovecot.write_maildir("alice", "INBOX", numbered(1, 3));
  discover();
  round();

  act("done", "m1@example.org");
  act("pin", "m2@example.org");
  const std::string trashed = act("trash", "m3@example.org");
  {
    // The undo has to come before make_due(), while the move to Trash is still waiting; once sent,
    // it would show on the server.
    auto g = db::lock_db(t.db());
    auto undone = db::in_transaction(g.conn(), db::Transaction::Mode::kDeferred,
                                     [&] { return actions::undo_batch(g.conn(), trashed); });
    ASSERT_TRUE(undone) << error_text(undone.error());
  }
  make_due();
  round();

  EXPECT_EQ(server("Archive").size(), 1u);
  EXPECT_NE(on_server("Archive", "<m1@example.org>"), "");
  EXPECT_EQ(on_server("INBOX", "<m1@example.org>"), "");
  EXPECT_NE(on_server("INBOX", "<m2@example.org>").find("\\Flagged"), std::string::npos);
  EXPECT_NE(on_server("INBOX", "<m3@example.org>"), "");
  EXPECT_TRUE(server("Trash").empty());
  EXPECT_EQ(t.value("SELECT COUNT(*) FROM ops WHERE done=0"), "0");

  // The next rounds bring nothing back and double nothing.
  full = true;
  round();
  round();
  EXPECT_EQ(
      t.value("SELECT group_concat(message_id || ' ' || folder || ' ' || (uid IS NOT NULL) || ' ' || flagged, ', ') "
              "FROM (SELECT * FROM messages WHERE account_id=1 ORDER BY message_id)"),
      "m1@example.org Archive 1 0, m2@example.org INBOX 1 1, m3@example.org INBOX 1 0");
}

// The user archives a message while the first sync of a large inbox still downloads it: the
// move reaches the server between two batches of that sync, after the downloads already sent,
// and every other message is stored once. 16 batches: the session runs at most the store
// pipeline's depth plus the downloads sent ahead past the writer, so batches are left.
TEST_P(OpsQueue, AnActionTakenDuringTheFirstSyncReachesTheServerBetweenBatches) {
  dovecot.write_maildir("alice", "INBOX", numbered(1, 400));
  discover();
  // Progress is reported again and again during the sync, but the action must be taken once.
  bool acted = false;
  auto r = sync_folder(imap(), t.db(), account(),
                       {.folder = "INBOX",
                        .role = "inbox",
                        .progress =
                            [&](std::uint32_t done, std::uint32_t) {
                              // 400 messages in 16 batches make 25 a batch, so this waits for the
                              // first batch. act() looks up the thread of message 1 in the
                              // database and needs it stored by then.
                              if (acted || done < 25) return;
                              acted = true;
                              act("done", "m1@example.org");
                              make_due();  // past the undo delay
                            },
                        .caps = caps,
                        .drafts = &t.env().draft_uploads});
  ASSERT_TRUE(r) << error_text(r.error());
  ASSERT_TRUE(acted);
  EXPECT_TRUE(r->ops_ran);  // between batches, not after the folder
  EXPECT_EQ(t.value("SELECT COUNT(*) FROM ops WHERE done=0"), "0");
  EXPECT_NE(on_server("Archive", "<m1@example.org>"), "");
  EXPECT_EQ(on_server("INBOX", "<m1@example.org>"), "");
  EXPECT_EQ(t.value("SELECT folder || ' ' || (uid IS NOT NULL) FROM messages WHERE message_id='m1@example.org'"),
            "Archive 1");
  // One message of the 400 has moved to Archive. The count of distinct UIDs must be the same 399,
  // or some message was stored twice.
  EXPECT_EQ(t.value("SELECT COUNT(*) FROM messages WHERE folder='INBOX'"), "399");
  EXPECT_EQ(t.value("SELECT COUNT(DISTINCT uid) FROM messages WHERE folder='INBOX'"), "399");
  // The mark is the highest UID synced, not the number of rows, so the move does not lower it.
  EXPECT_EQ(t.value("SELECT last_uid FROM folders WHERE name='INBOX'"), "400");
}

// A draft saved, changed and saved again: one copy, the newest, on the server.
TEST_P(OpsQueue, ADraftLeavesOneCopyAlsoWhenTheConnectionDropsAfterTheAppend) {
  {
    auto g = db::lock_db(t.db());
    ASSERT_TRUE(db::save_special_folders(g.conn(), 1, "", "", "", "Drafts"));
  }
  drafts::Draft d;
  d.acc = 1;
  d.mode = "new";
  d.to = "bob@example.org";
  d.subject = "Plan";
  // Saves under the id of the first save, so each call changes the same draft. The lock is given
  // back before make_due() runs its own statement.
  auto save = [&](const std::string& text) {
    d.body_text = text;
    d.body_html = "<p>" + text + "</p>";
    {
      auto g = db::lock_db(t.db());
      auto id = drafts::save_draft_for_upload(g.conn(), d);
      ASSERT_TRUE(id) << error_text(id.error());
      d.id = *id;
    }
    make_due();
  };
  auto copies = [&] { return server("Drafts"); };
  // The Message-ID of the copy the draft believes to be on the server, in angle brackets, so it
  // can be compared with the start of a server() line.
  auto recorded = [&] { return t.value("SELECT server_mid FROM drafts WHERE id=" + std::to_string(d.id)); };

  save("first");
  EXPECT_TRUE(replayed());
  ASSERT_EQ(copies().size(), 1u);
  EXPECT_TRUE(copies()[0].starts_with(recorded() + " ")) << copies()[0];

  save("second");
  EXPECT_TRUE(replayed());
  // The new copy went up and the old one was removed in the same run.
  ASSERT_EQ(copies().size(), 1u);
  const std::string second = recorded();
  EXPECT_TRUE(copies()[0].starts_with(second + " ")) << copies()[0];

  // The third upload's APPEND goes through, then the connection drops before the removal.
  save("third");
  testing::TestCa ca;
  testing::TempDir cas;
  const auto both = cas / "both.pem";
  // The scripted server's certificate comes from another authority than Dovecot's, and the trust
  // file is a single one, so it has to hold both.
  testing::write_file(both, testing::read_file(dovecot.ca_file()) + testing::read_file(ca.ca_file()));
  testing::TrustFile trust_both(both);
  // Takes the message of the APPEND and confirms it, then reads the next command, the start of the
  // removal, and closes without an answer.
  ScriptServer scripted(
      signed_in_then({Step::expect_literal(), Step::send("{tag} OK appended\r\n"), Step::expect_line(), Step::close()}),
      &ca);
  // The qualified call gives the sign-in settings, not the database account that replay() passes
  // on. Just the port changes, so the client believes it is talking to the same account.
  ImapAccount a = DovecotTest::account();
  a.port = scripted.port();
  auto cut = connect_imap(a, "secret");
  ASSERT_TRUE(cut) << error_text(cut.error());
  auto broken = replay(**cut);
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().is_connection()) << error_text(broken.error());
  ASSERT_TRUE(scripted.wait_done());
  const auto lines = scripted.lines();
  // The sign-in, the APPEND command, the message itself and the first command of the removal, in
  // that order.
  ASSERT_GE(lines.size(), 4u);
  EXPECT_NE(lines[1].find("APPEND \"Drafts\" (\\Seen \\Draft) {"), std::string::npos) << lines[1];
  // The record names the new copy even though the run ended in an error. Without that the next run
  // could not tell which of the two copies is current.
  const std::string third = recorded();
  EXPECT_NE(third, second);
  EXPECT_NE(lines[2].find(third), std::string::npos);
  // As the real server would hold it after that APPEND.
  dovecot.deliver("alice", "Drafts", lines[2]);
  ASSERT_EQ(copies().size(), 2u);

  // The row is still open after the broken run, so this replay works through the draft again and
  // has to clean up both earlier copies. The check accepts whichever Message-ID the draft now
  // records.
  EXPECT_TRUE(replayed());
  ASSERT_EQ(copies().size(), 1u);
  EXPECT_TRUE(copies()[0].starts_with(recorded() + " ")) << copies()[0];
  EXPECT_EQ(t.value("SELECT COUNT(*) FROM ops WHERE done=0"), "0");
}

// A sent copy appended by a run that ended before it could mark the row done is in the folder
// already: the row is done without a second APPEND.
TEST_P(OpsQueue, AnAppendTheFolderAlreadyHoldsIsNotMadeTwice) {
  const std::string message = test_message(60);
  dovecot.deliver("alice", "Sent", message);
  // Carries the Message-ID the folder already holds, while `fresh` does not. The second row shows
  // that the check skips the duplicate and not every append.
  const std::int64_t again = queue("append", "Sent", "", "", R"({"raw":")" + base64(message) + R"("})");
  const std::int64_t fresh = queue("append", "Sent", "", "", R"({"raw":")" + base64(test_message(61)) + R"("})");
  EXPECT_TRUE(replayed());
  EXPECT_EQ(t.value("SELECT group_concat(done, ' ') FROM ops WHERE id IN (" + std::to_string(again) + "," +
                    std::to_string(fresh) + ")"),
            "1 1");
  const auto lines = server("Sent");
  // Counts the lines because on_server() would stop at the first copy and miss a second one.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.starts_with("<m60@example.org>"); }),
            1);
  EXPECT_NE(on_server("Sent", "<m61@example.org>"), "");
}

// Draft rows whose draft is gone, belongs elsewhere now, has its old copy on another account,
// or whose upload the server refuses.
TEST_P(OpsQueue, DraftRowsThatNeedLittleOrFail) {
  std::int64_t other = 0, moved = 0, elsewhere = 0, refused = 0;
  {
    auto g = db::lock_db(t.db());
    ASSERT_TRUE(db::save_special_folders(g.conn(), 1, "", "", "", "Drafts"));
    db::Account second;
    second.name = "Home";
    second.email = "alice@example.net";
    other = *db::save_account_row(g.conn(), second);
    ASSERT_TRUE(db::save_special_folders(g.conn(), other, "", "", "", "Drafts"));
    drafts::Draft d;
    d.mode = "new";
    d.to = "bob@example.org";
    d.subject = "Plan";
    d.body_text = "text";
    d.acc = other;
    // Belongs to the other account although its row is queued for account 1, as when the sender
    // was changed after the save. `d.id` is not set between these calls, so each one stores a new
    // draft.
    moved = *drafts::store_draft(g.conn(), d);
    d.acc = 1;
    elsewhere = *drafts::store_draft(g.conn(), d);
    // The old copy lies on the other account, which this session cannot reach.
    ASSERT_TRUE(db::set_draft_server_copy(g.conn(), elsewhere, "<old@example.net>", other, 4));
    refused = *drafts::store_draft(g.conn(), d);
    ASSERT_TRUE(db::set_draft_server_copy(g.conn(), refused, "<prev@example.org>", 1, 7));
  }
  const std::int64_t gone_row = queue("draft", "Drafts", "", "", db::draft_op_data(999));
  const std::int64_t moved_row = queue("draft", "Drafts", "", "", db::draft_op_data(moved));
  const std::int64_t elsewhere_row = queue("draft", "Drafts", "", "", db::draft_op_data(elsewhere));
  // The folder does not exist, so the server refuses the APPEND while the connection stays usable.
  const std::int64_t refused_row = queue("draft", "Nowhere", "", "", db::draft_op_data(refused));
  EXPECT_TRUE(replayed());

  auto op = [&](std::int64_t id) {
    return t.value("SELECT done || ' ' || attempts FROM ops WHERE id=" + std::to_string(id));
  };
  // The values are done and attempts. A draft that no longer exists, or that has moved to another
  // account, ends its row without counting as a failure; the refused row stays open with one
  // failure.
  EXPECT_EQ(op(gone_row), "1 0");
  EXPECT_EQ(op(moved_row), "1 0");
  EXPECT_EQ(op(elsewhere_row), "1 0");
  EXPECT_EQ(op(refused_row), "0 1");
  // One copy, the one uploaded for `elsewhere`; its old copy is left to the other account.
  ASSERT_EQ(server("Drafts").size(), 1u);
  EXPECT_TRUE(server("Drafts")[0].starts_with(
      t.value("SELECT server_mid FROM drafts WHERE id=" + std::to_string(elsewhere)) + " "));
  // Removing the old copy is handed to its own account as a new undraft row, which that account's
  // queue will run.
  EXPECT_EQ(
      t.value(
          "SELECT group_concat(account_id || ' ' || folder || ' ' || target) FROM ops WHERE kind='undraft' AND done=0"),
      std::to_string(other) + " Drafts <old@example.net>");
  // The refused upload leaves the record of the copy it would have replaced.
  EXPECT_EQ(t.value("SELECT server_mid || ' ' || server_acc FROM drafts WHERE id=" + std::to_string(refused)),
            "<prev@example.org> 1");
}

INSTANTIATE_TEST_SUITE_P(Imap, OpsQueue, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "WithoutMoveAndUidplus" : "WithMoveAndUidplus"; });

class OpsRetries : public SyncTest {
 protected:
  // Runs with no capabilities and without the draft uploads, since these tests queue no draft
  // rows.
  Result<bool> replay() { return run_ops_queue(*session, t.db(), account(), {}, nullptr); }
};

TEST_F(OpsRetries, ARefusedRowIsTriedAgainAtGrowingDelaysAndGivenUpAtTheNinthFailure) {
  testing::LogCapture log;
  dovecot.write_maildir("alice", "INBOX", numbered(1, 1));
  std::int64_t refused = 0, later = 0;
  {
    auto g = db::lock_db(t.db());
    // The target folder does not exist, so the server says no each time. The create row behind it
    // must not be held up by that.
    refused = *db::queue_op(g.conn(), 1, "b1", "copy", "INBOX", "Nowhere", "1", "{}", 0);
    later = *db::queue_op(g.conn(), 1, "b1", "create", "", "Later", "", "{}", 0);
  }
  for (std::int64_t failures = 0; failures < 9; ++failures) {
    SCOPED_TRACE(failures);
    // Makes the row due again at once, as the growing delay would otherwise keep it out of the
    // next run.
    t.exec("UPDATE ops SET run_at=0 WHERE id=" + std::to_string(refused));
    auto r = replay();
    ASSERT_TRUE(r) << error_text(r.error());
    EXPECT_EQ(*r, failures == 0);  // only the row behind it went through, on the first run
    // The ninth failure deletes the row, so there is nothing left to read attempts and delay from.
    if (failures == 8) break;
    EXPECT_EQ(t.value("SELECT attempts FROM ops WHERE id=" + std::to_string(refused)), std::to_string(failures + 1));
    const std::int64_t delay =
        std::stoll(t.value("SELECT run_at FROM ops WHERE id=" + std::to_string(refused))) - unix_time_now();
    // The delay grows by 30 seconds with each failure: 30 after the first, 60 after the second,
    // 240 after the eighth. The clock is read after the row was written, so the difference can
    // come out smaller but not larger; 5 seconds are allowed for that.
    EXPECT_LE(delay, 30 * failures + 30);
    EXPECT_GE(delay, 30 * failures + 30 - 5);
  }
  EXPECT_EQ(t.value("SELECT COUNT(*) FROM ops WHERE id=" + std::to_string(refused)), "0");
  EXPECT_EQ(t.value("SELECT done FROM ops WHERE id=" + std::to_string(later)), "1");
  const std::string text = log.text();
  std::size_t warnings = 0;
  const std::string needle = "op " + std::to_string(refused) + " copy failed: no response:";
  // Each of the nine runs logs its failure, the last one included; giving up is a message of its
  // own.
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++warnings;
  EXPECT_EQ(warnings, 9u);
  EXPECT_NE(text.find("[WARN] account 1: gave up the copy operation " + std::to_string(refused) +
                      " after 9 failures: no response:"),
            std::string::npos)
      << text;
}

// Rows that are refused or malformed fail alone; rows lacking what they need end done at once.
TEST_F(OpsRetries, MalformedRowsFailOrEndWithoutCommands) {
  // `done` is the state expected after one run: "0" for a row that failed and stays for another
  // try, "1" for one that ended at once.
  struct Row {
    const char* kind;
    const char* folder;
    const char* target;
    const char* uids;
    const char* data;
    const char* done;
  };
  const Row rows[] = {
      {"append", "INBOX", "", "", "{}", "0"},  // no message: never an empty one
      {"append", "INBOX", "", "", R"({"raw":""})", "0"},
      {"append", "INBOX", "", "", R"({"raw":"%%%"})", "0"},
      {"append", "INBOX", "", "", "not json", "0"},
      {"undraft", "INBOX", "", "", "{}", "1"},  // would match every message
      {"undraft", "INBOX", "  ", "", "{}", "1"},
      {"undraft", "INBOX", "<a@b>\r\nX", "", "{}", "0"},
      {"flag", "INBOX", "+FLAGS.SILENT (\\Seen)\r\nA1 LOGOUT", "1", "{}", "0"},
      {"move", "INBOX", "Archive", "1\r\n", "{}", "0"},
      {"move", "INBOX", "", "1", "{}", "1"},
      {"hide", "", "", "", "{}", "1"},
      {"whatever", "", "", "", "{}", "1"},
  };
  dovecot.write_maildir("alice", "INBOX", numbered(1, 1));
  std::vector<std::int64_t> ids;
  {
    auto g = db::lock_db(t.db());
    for (const Row& r : rows)
      ids.push_back(*db::queue_op(g.conn(), 1, "b1", r.kind, r.folder, r.target, r.uids, r.data, 0));
  }
  // Checks that the run itself came back without an error, not that it did anything: one bad row
  // must not stop those behind it.
  ASSERT_TRUE(replay());
  for (std::size_t i = 0; i < ids.size(); ++i)
    EXPECT_EQ(t.value("SELECT done FROM ops WHERE id=" + std::to_string(ids[i])), rows[i].done) << i;
  // The mailbox holds its one message and nothing else. An empty message appended, or an undraft
  // without a Message-ID carried out, would have changed this list.
  EXPECT_EQ(dovecot.doveadm({"-f", "flow", "fetch", "-u", "alice", "uid", "mailbox", "INBOX", "all"}), "uid=1\n");
}

class ScriptedQueue : public ::testing::Test {
 protected:
  testing::TestState t;
  testing::TestCa ca;
  testing::TrustFile trust{ca.ca_file()};
};

TEST_F(ScriptedQueue, ADroppedConnectionStopsTheRunAndLeavesTheRestUntouched) {
  // Two CREATE commands are answered; the third is read and the connection closed in place of an
  // answer.
  ScriptServer server(signed_in_then({Step::expect_line(), Step::send("{tag} OK created\r\n"), Step::expect_line(),
                                      Step::send("{tag} OK created\r\n"), Step::expect_line(), Step::close()}),
                      &ca);
  ImapAccount a;
  a.username = "alice";
  a.host = "localhost";
  a.port = server.port();
  a.security = "ssl";
  auto session = connect_imap(a, "secret");
  ASSERT_TRUE(session) << error_text(session.error());
  db::Account account;
  {
    auto g = db::lock_db(t.db());
    db::Account row;
    row.name = "Work";
    row.email = "alice@example.org";
    account.id = *db::save_account_row(g.conn(), row);
    for (const char* name : {"A", "B", "C", "D", "E"})
      ASSERT_TRUE(db::queue_op(g.conn(), account.id, "b1", "create", "", name, "", "{}", 0));
  }
  auto r = run_ops_queue(**session, t.db(), account, {}, nullptr);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is_connection()) << error_text(r.error());
  // Target, done and attempts run together: "A10" is folder A, done, no failures. C was sent but
  // stays open with no failure counted, since a lost connection says nothing about the row; it
  // will be tried again like D and E.
  EXPECT_EQ(t.value("SELECT group_concat(target || done || attempts, ' ') FROM (SELECT * FROM ops ORDER BY id)"),
            "A10 B10 C00 D00 E00");
  const auto lines = server.lines();
  // The sign-in and three CREATE commands: nothing was sent for D and E.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(lines[3].ends_with(R"(CREATE "C")")) << lines[3];
}

// A null second value means the text must be refused. A reversed range is turned round, "9:2" to
// "2:9", while zero, "*", signs, spaces, line breaks and numbers beyond 32 bits are not accepted,
// so text from a row cannot carry anything else into a command.
TEST(SequenceSetParse, TakesOnlyNumbersAndRanges) {
  const std::pair<const char*, const char*> cases[] = {{"1", "1"},       {"3,5:7", "3,5:7"},      {"9:2", "2:9"},
                                                       {"", nullptr},    {"1,", nullptr},         {"0", nullptr},
                                                       {"1:*", nullptr}, {"1 2", nullptr},        {"1\r\n", nullptr},
                                                       {"+1", nullptr},  {"99999999999", nullptr}};
  for (const auto& [text, want] : cases) {
    const auto set = SequenceSet::parse(text);
    // Refusal is written as "none" on both sides, which cannot be the text of a real set.
    EXPECT_EQ(set ? set->text() : std::string("none"), want ? want : "none") << text;
  }
}

}  // namespace
}  // namespace tovrel::imap
