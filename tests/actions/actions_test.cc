// The conversation actions, their undo, emptying the trash, label creation and the snooze
// wake-up pass, over a store that the real sync filled from a private Dovecot (read_store.h).
// Account 1 is tried as a plain IMAP account and as a Gmail-style one.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <glib.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <numeric>

#include "actions/label.h"
#include "actions/op_data.h"
#include "actions/snooze_timer.h"
#include "commands/conv_actions.h"
#include "convs/read_store.h"
#include "db/ops.h"
#include "harness/log_capture.h"
#include "harness/manual_clock.h"
#include "harness/temp_dir.h"
#include "lib/clock.h"
#include "platform/shell.h"

namespace tovrel::actions {
namespace {

class ActionsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new tovrel::testing::TempDir();
    store_ = new tovrel::testing::ReadStore(dir_->path());
  }
  static void TearDownTestSuite() {
    delete store_;
    delete dir_;
  }
  void SetUp() override { ASSERT_TRUE(store_->ok()); }

  AppState& st() { return store_->state(); }

  // Every row of the queries, each row's columns joined, for whole-set comparison.
  std::vector<std::string> rows(const std::string& sql) {
    auto g = db::lock_db(*st().db);
    auto q = g->prepare(sql);
    EXPECT_TRUE(q) << sql;
    std::vector<std::string> out;
    if (!q) return out;
    while (true) {
      auto r = q->step();
      EXPECT_TRUE(r);
      if (!r || !*r) break;
      std::string line;
      for (int i = 0; i < q->column_count(); ++i) {
        line += q->column_is_null(i) ? "NULL" : q->column_text(i);
        line += '|';
      }
      out.push_back(line);
    }
    return out;
  }
  std::int64_t scalar(const std::string& sql) {
    auto r = rows(sql);
    return r.empty() ? -1 : std::stoll(r.front());
  }

  // The store as the actions change it: messages (all columns but `created`, which a move
  // stamps), the summaries, the snooze states, the mailboxes.
  std::vector<std::string> snapshot() {
    std::vector<std::string> all;
    for (const char* sql :
         {"SELECT id,account_id,folder,role,uid,message_id,thread_id,seen,flagged,subject,date FROM messages ORDER BY "
          "id",
          "SELECT * FROM thread_sum ORDER BY account_id, thread_id",
          // A conversation never snoozed and one whose snooze was undone read alike.
          "SELECT * FROM thread_state WHERE snooze_until IS NOT NULL OR snooze_label<>'' OR bumped_at<>0 "
          "ORDER BY account_id, thread_id",
          "SELECT * FROM mailboxes ORDER BY account_id, name"}) {
      auto r = rows(sql);
      all.insert(all.end(), r.begin(), r.end());
    }
    return all;
  }

  void set_gmail(bool on) {
    store_->exec(fmt::format("UPDATE accounts SET provider='{}' WHERE id=1", on ? "gmail" : ""));
  }

  static tovrel::testing::TempDir* dir_;
  static tovrel::testing::ReadStore* store_;
};

tovrel::testing::TempDir* ActionsTest::dir_ = nullptr;
tovrel::testing::ReadStore* ActionsTest::store_ = nullptr;

struct ActCase {
  const char* name;
  const char* subject;
  const char* action;
  const char* label;
  std::vector<std::string> plain_kinds;  // the ops written, in id order
  std::vector<std::string> gmail_kinds;
  const char* effect;  // a count over the conversation's rows that the action makes non-zero
};

// `%T` in `effect` stands for the thread id.
const ActCase kActCases[] = {
    {"pin", "Plan", "pin", "", {"flag"}, {"flag"}, "SELECT COUNT(*) FROM messages WHERE thread_id='%T' AND flagged=1"},
    {"unpin",
     "Starred report",
     "unpin",
     "",
     {"flag"},
     {"flag"},
     "SELECT COUNT(*)=0 FROM messages WHERE thread_id='%T' AND flagged=1"},
    {"read", "Plan", "read", "", {"flag"}, {"flag"}, "SELECT COUNT(*)=0 FROM messages WHERE thread_id='%T' AND seen=0"},
    {"unread",
     "Woken",
     "unread",
     "",
     {"flag"},
     {"flag"},
     "SELECT COUNT(*) FROM messages WHERE thread_id='%T' AND seen=0"},
    {"done",
     "Plan",
     "done",
     "",
     {"move"},
     {"move"},
     "SELECT COUNT(*) FROM messages WHERE thread_id='%T' AND role='archive'"},
    {"spam",
     "From Ivy",
     "spam",
     "",
     {"move"},
     {"copy"},
     "SELECT COUNT(*) FROM messages WHERE thread_id='%T' AND role='junk'"},
    {"trash",
     "Plan",
     "trash",
     "",
     {"move", "move", "move"},
     {"hide", "move", "move"},
     "SELECT COUNT(*) FROM messages WHERE thread_id='%T' AND role='trash'"},
    {"label",
     "From Ivy",
     "label",
     "Work",
     {"move"},
     {"label"},
     "SELECT COUNT(*) FROM messages WHERE thread_id='%T' AND folder='Work'"},
    {"snooze",
     "Plan",
     "snooze",
     "Tomorrow",
     {"snooze"},
     {"snooze"},
     "SELECT COUNT(*) FROM thread_state WHERE thread_id='%T' AND snooze_label='Tomorrow'"},
    {"restore trash",
     "Deleted",
     "restore",
     "",
     {"move"},
     {"move"},
     "SELECT COUNT(*) FROM messages WHERE thread_id='%T' AND role='inbox'"},
    {"restore junk",
     "Spam offer",
     "restore",
     "",
     {"move"},
     {"move"},
     "SELECT COUNT(*) FROM messages WHERE thread_id='%T' AND role='inbox'"},
};

TEST_F(ActionsTest, EachActionThenUndoBringsTheStoreBack) {
  for (bool gmail : {false, true}) {
    set_gmail(gmail);
    for (const ActCase& c : kActCases) {
      SCOPED_TRACE(fmt::format("{} on {}", c.name, gmail ? "gmail" : "imap"));
      const std::string conv = store_->conv(c.subject);
      const std::string thread = conv.substr(conv.find(':') + 1);
      const auto before = snapshot();
      const std::int64_t last_op = scalar("SELECT COALESCE(MAX(id),0) FROM ops");
      ActRequest req{{conv}, c.action, unix_time_now() + 3600, c.label};
      auto batch = commands::act(*st().db, st().engines, req);
      ASSERT_TRUE(batch) << error_text(batch.error());
      std::string effect = c.effect;
      effect.replace(effect.find("%T"), 2, thread);
      EXPECT_GT(scalar(effect), 0) << effect;
      const auto ops =
          rows(fmt::format("SELECT kind, run_at-created, data, batch, done FROM ops WHERE id>{} ORDER BY id", last_op));
      std::vector<std::string> kinds;
      for (const std::string& line : ops) {
        kinds.push_back(line.substr(0, line.find('|')));
        // Every data text is the compact, key-sorted form of itself.
        const std::string rest = line.substr(line.find('|') + 1);
        const std::string delay = rest.substr(0, rest.find('|'));
        std::string data = rest.substr(rest.find('|') + 1);
        data = data.substr(0, data.rfind('|', data.size() - 2));
        data = data.substr(0, data.rfind('|'));
        EXPECT_EQ(nlohmann::json::parse(data).dump(), data);
        EXPECT_TRUE(line.find(*batch) != std::string::npos);
        const std::string kind = kinds.back();
        if (kind == "move" || kind == "copy" || kind == "label") {
          EXPECT_EQ(delay, "7") << kind;
        } else {
          EXPECT_EQ(delay, "0") << kind;
        }
      }
      EXPECT_EQ(kinds, gmail ? c.gmail_kinds : c.plain_kinds);
      auto undone = commands::undo(*st().db, st().engines, *batch);
      ASSERT_TRUE(undone) << error_text(undone.error());
      EXPECT_EQ(snapshot(), before);
      EXPECT_EQ(scalar(fmt::format("SELECT COUNT(*) FROM ops WHERE id>{} AND done=0 AND kind<>'flag'", last_op)), 0);
    }
  }
  set_gmail(false);
}

TEST_F(ActionsTest, UndoOfADoneFlagQueuesTheInverseAndRestoresTheFlags) {
  const std::string conv = store_->conv("Plan");
  const auto before = snapshot();
  auto batch = commands::act(*st().db, st().engines, ActRequest{{conv}, "read", std::nullopt, ""});
  ASSERT_TRUE(batch);
  store_->exec(fmt::format("UPDATE ops SET done=1 WHERE batch='{}'", *batch));
  ASSERT_TRUE(commands::undo(*st().db, st().engines, *batch));
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(
      rows(fmt::format("SELECT kind,target FROM ops WHERE batch<>'{}' AND done=0 AND kind='flag' ORDER BY id DESC "
                       "LIMIT 1",
                       *batch)),
      std::vector<std::string>{"flag|-FLAGS.SILENT (\\Seen)|"});
  store_->exec("DELETE FROM ops");
}

TEST_F(ActionsTest, UndoOfADoneMoveQueuesTheInverseMove) {
  for (bool gmail : {false, true}) {
    SCOPED_TRACE(gmail ? "gmail" : "imap");
    set_gmail(gmail);
    const std::string conv = store_->conv("Snoozed");
    auto batch = commands::act(*st().db, st().engines, ActRequest{{conv}, "done", std::nullopt, ""});
    ASSERT_TRUE(batch);
    // The replay and the next sync: the op is done and the archived copy has its server UID.
    store_->exec(fmt::format("UPDATE ops SET done=1 WHERE batch='{}'", *batch));
    store_->exec("UPDATE messages SET uid=90 WHERE message_id='d1@x' AND folder='Archive'");
    const std::int64_t row = scalar("SELECT id FROM messages WHERE message_id='d1@x'");
    ASSERT_TRUE(commands::undo(*st().db, st().engines, *batch));
    EXPECT_EQ(rows("SELECT folder,role,uid FROM messages WHERE message_id='d1@x'"),
              std::vector<std::string>{"INBOX|inbox|NULL|"});
    EXPECT_EQ(
        rows(fmt::format("SELECT kind,folder,target,uids,data,run_at-created FROM ops WHERE batch<>'{}'", *batch)),
        std::vector<std::string>{fmt::format(
            R"({}|Archive|INBOX|90|{{"fromRole":"archive","rows":[{{"id":{},"uid":90}}],"toRole":"inbox"}}|0|)",
            gmail ? "copy" : "move", row)});
    store_->exec("UPDATE messages SET uid=4 WHERE message_id='d1@x'");
    store_->exec("DELETE FROM ops");
  }
  set_gmail(false);
}

TEST_F(ActionsTest, AFailureInTheMiddleLeavesTheStoreAsBeforeAndTheNextWriterWorks) {
  const auto before = snapshot();
  const auto ops_before = rows("SELECT * FROM ops ORDER BY id");
  // The first conversation is archived, the second names no account: nothing of the call stays.
  auto r = commands::act(*st().db, st().engines, ActRequest{{store_->conv("Plan"), "99:x"}, "done", std::nullopt, ""});
  ASSERT_FALSE(r);
  EXPECT_EQ(error_text(r.error()), "account not found");
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(rows("SELECT * FROM ops ORDER BY id"), ops_before);
  // An unknown action after a good conversation, and an undo whose last op fails.
  r = commands::act(*st().db, st().engines, ActRequest{{store_->conv("Plan")}, "archive", std::nullopt, ""});
  ASSERT_FALSE(r);
  EXPECT_EQ(error_text(r.error()), "unknown action archive");
  auto batch = commands::act(*st().db, st().engines, ActRequest{{store_->conv("Plan")}, "done", std::nullopt, ""});
  ASSERT_TRUE(batch);
  const auto acted = snapshot();
  // A trigger makes the oldest op's undo fail after the newer ones were undone.
  store_->exec(
      "CREATE TEMP TRIGGER refuse BEFORE DELETE ON ops WHEN OLD.kind='move' BEGIN SELECT RAISE(ABORT,'refused'); END");
  EXPECT_FALSE(commands::undo(*st().db, st().engines, *batch));
  EXPECT_EQ(snapshot(), acted);
  store_->exec("DROP TRIGGER refuse");
  {
    auto g = db::lock_db(*st().db);
    EXPECT_FALSE(g->in_transaction());
  }
  ASSERT_TRUE(commands::undo(*st().db, st().engines, *batch));
  EXPECT_EQ(snapshot(), before);
  // empty_trash fails in the middle: nothing deleted.
  store_->exec("CREATE TEMP TRIGGER refuse BEFORE INSERT ON ops BEGIN SELECT RAISE(ABORT,'refused'); END");
  EXPECT_FALSE(commands::empty_trash(*st().db, st().engines, std::nullopt));
  EXPECT_EQ(snapshot(), before);
  store_->exec("DROP TRIGGER refuse");
  store_->exec("DELETE FROM ops");
}

TEST_F(ActionsTest, SnoozedConversationWakesUnreadInOnePass) {
  const std::string conv = store_->conv("Woken");
  const std::string thread = conv.substr(conv.find(':') + 1);
  store_->exec(fmt::format("UPDATE messages SET seen=1 WHERE thread_id='{}'", thread));
  auto batch = commands::act(*st().db, st().engines, ActRequest{{conv}, "snooze", unix_time_now() - 1, "Soon"});
  ASSERT_TRUE(batch);
  const std::int64_t now = unix_time_now();
  EXPECT_GE(snooze_pass(*st().db, st().engines, st().app), 1u);
  EXPECT_EQ(rows(fmt::format("SELECT snooze_until, snooze_label, bumped_at>={} FROM thread_state WHERE thread_id='{}'",
                             now, thread)),
            std::vector<std::string>{"NULL||1|"});
  EXPECT_GT(scalar(fmt::format("SELECT COUNT(*) FROM messages WHERE thread_id='{}' AND seen=0", thread)), 0);
  EXPECT_EQ(
      scalar(
          "SELECT COUNT(*) FROM ops WHERE batch LIKE 'snooze-%' AND kind='flag' AND target='-FLAGS.SILENT (\\Seen)'"),
      1);
  EXPECT_EQ(snooze_pass(*st().db, st().engines, st().app), 0u);
  store_->exec("DELETE FROM ops");
}

// The timer's clock: a manual clock whose waits pass at once, with a look at the store after
// each pass (every wait follows one).
class PassWatch : public TaskClock {
 public:
  PassWatch(std::chrono::system_clock::time_point start, int passes, std::function<void()> after_pass)
      : clock_(start, passes - 1), after_pass_(std::move(after_pass)) {}
  std::chrono::steady_clock::time_point now() override { return clock_.now(); }
  std::chrono::system_clock::time_point wall_now() override { return clock_.wall_now(); }
  bool sleep_for(std::stop_token stop, std::chrono::milliseconds d) override {
    after_pass_();
    return clock_.sleep_for(stop, d);
  }

 private:
  tovrel::testing::ManualClock clock_;
  std::function<void()> after_pass_;
};

TEST_F(ActionsTest, TheTimerWakesASnoozeInThePassAfterItsTimeWithOneMailChanged) {
  const std::string conv = store_->conv("Woken");
  const std::string thread = conv.substr(conv.find(':') + 1);
  store_->exec(fmt::format("UPDATE messages SET seen=1 WHERE thread_id='{}'", thread));
  const auto start = std::chrono::system_clock::from_time_t(unix_time_now());
  const std::int64_t t0 = std::chrono::system_clock::to_time_t(start);
  ASSERT_TRUE(commands::act(*st().db, st().engines, ActRequest{{conv}, "snooze", t0 + 30, "Soon"}));

  // The events travel as in the program: the shell's application handle to its event sink.
  platform::Shell shell("com.tovrel.test.snooze", "Tovrel");
  int mail_changed = 0;
  shell.set_event_sink([&](std::string_view event, const nlohmann::ordered_json&) {
    if (event == "mail-changed") ++mail_changed;
  });
  platform::AppSlot app;
  app.set(shell.app_handle());

  struct Pass {
    int events;
    std::vector<std::string> state;  // snooze_until, seen copies
    bool operator==(const Pass&) const = default;
  };
  std::vector<Pass> passes;
  auto watch = std::make_shared<PassWatch>(start, 4, [&] {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    const int before = passes.empty() ? 0 : std::accumulate(passes.begin(), passes.end(), 0, [](int n, const Pass& p) {
      return n + p.events;
    });
    passes.push_back(
        {mail_changed - before, rows(fmt::format("SELECT (SELECT snooze_until FROM thread_state WHERE thread_id='{0}'),"
                                                 " (SELECT COUNT(*) FROM messages WHERE thread_id='{0}' AND seen=0)",
                                                 thread))});
  });
  snooze_timer_task(st().db, st().engines, app, std::stop_token(), watch);

  // Passes at t0, t0+20, t0+40 and t0+60: the one at t0+40 is the first after the snooze time.
  const std::string until = std::to_string(t0 + 30);
  EXPECT_EQ(passes,
            (std::vector<Pass>{{0, {until + "|0|"}}, {0, {until + "|0|"}}, {1, {"NULL|1|"}}, {0, {"NULL|1|"}}}));
  EXPECT_EQ(scalar(fmt::format("SELECT bumped_at FROM thread_state WHERE thread_id='{}'", thread)), t0 + 40);
  store_->exec("DELETE FROM ops");
}

TEST_F(ActionsTest, AFailedWakeUpPassChangesNothingAndIsLogged) {
  const std::string conv = store_->conv("Woken");
  const std::string thread = conv.substr(conv.find(':') + 1);
  ASSERT_TRUE(commands::act(*st().db, st().engines, ActRequest{{conv}, "snooze", unix_time_now() - 1, "Soon"}));
  const auto before = snapshot();
  store_->exec("CREATE TEMP TRIGGER refuse BEFORE UPDATE OF seen ON messages BEGIN SELECT RAISE(ABORT,'refused'); END");
  tovrel::testing::LogCapture log;
  EXPECT_EQ(snooze_pass(*st().db, st().engines, st().app), 0u);
  store_->exec("DROP TRIGGER refuse");
  // Not woken without being marked unread: the whole pass is gone, and the next one wakes it.
  EXPECT_EQ(snapshot(), before);
  EXPECT_NE(log.text().find("Snooze wake-up pass failed"), std::string::npos) << log.text();
  EXPECT_NE(log.text().find("refused"), std::string::npos);
  EXPECT_EQ(snooze_pass(*st().db, st().engines, st().app), 1u);
  store_->exec("DELETE FROM ops");
}

TEST_F(ActionsTest, EmptyTrashDeletesTrashRowsAndQueuesOnePurge) {
  const auto trash_rows = scalar("SELECT COUNT(*) FROM messages WHERE role='trash' AND account_id=1");
  ASSERT_GT(trash_rows, 0);
  ASSERT_TRUE(commands::empty_trash(*st().db, st().engines, 1));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM messages WHERE role='trash' AND account_id=1"), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM ops WHERE kind='purge' AND account_id=1 AND done=0"), 1);
  store_->exec("DELETE FROM ops");
}

TEST_F(ActionsTest, LabelCreationWritesTheMailboxAndItsOpTogether) {
  struct Case {
    const char* typed;
    std::string answer;  // empty: the error "Give the label a name"
    // The account keeps labels below the inbox (INBOX/Projects), so new ones go there too; an
    // existing label typed in another case is answered as stored.
  } cases[] = {{"  /Ideas/  ", "INBOX/Ideas"},
               {"New/Sub", "INBOX/New/Sub"},
               {"  / ", ""},
               {"café", "INBOX/caf&AOk-"},
               {"ideas", "INBOX/Ideas"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    auto r = commands::create_label(*st().db, st().engines, 1, c.typed);
    if (c.answer.empty()) {
      ASSERT_FALSE(r);
      EXPECT_EQ(error_text(r.error()), "Give the label a name");
      continue;
    }
    ASSERT_TRUE(r) << error_text(r.error());
    EXPECT_EQ(*r, c.answer);
  }
  // A new label with a failing op leaves no mailbox row behind.
  store_->exec("CREATE TEMP TRIGGER refuse BEFORE INSERT ON ops BEGIN SELECT RAISE(ABORT,'refused'); END");
  EXPECT_FALSE(commands::create_label(*st().db, st().engines, 1, "Never"));
  store_->exec("DROP TRIGGER refuse");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM mailboxes WHERE name='Never'"), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM mailboxes WHERE name LIKE '%Never'"), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM ops WHERE kind='create'"), 3);
  store_->exec("DELETE FROM ops");
}

// Runs last among the store's tests: undo does not bring removed label copies back.
TEST_F(ActionsTest, UnlabelRightAfterAGmailLabelDropsThePendingLabelOps) {
  set_gmail(true);
  const std::string conv = store_->conv("From Ivy");
  const auto before = snapshot();
  ASSERT_TRUE(commands::act(*st().db, st().engines, ActRequest{{conv}, "label", std::nullopt, "Work"}));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM ops WHERE kind='label' AND done=0"), 1);
  auto batch = commands::act(*st().db, st().engines, ActRequest{{conv}, "unlabel", std::nullopt, "Work"});
  ASSERT_TRUE(batch);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM ops WHERE kind IN ('label','unlabel')"), 0);
  EXPECT_EQ(snapshot(), before);
  // With a server copy in the label, unlabel deletes it and queues the removal, due now.
  batch = commands::act(*st().db, st().engines, ActRequest{{store_->conv("Plan")}, "unlabel", std::nullopt, "Work"});
  ASSERT_TRUE(batch);
  EXPECT_EQ(rows("SELECT kind,folder,uids,data,run_at-created FROM ops WHERE kind='unlabel'"),
            std::vector<std::string>{"unlabel|Work|1|{}|0|"});
  set_gmail(false);
  store_->exec("DELETE FROM ops");
}

TEST(OpData, BatchIdsAndRecordsHaveTheirFixedShape) {
  EXPECT_EQ(db::make_batch_id(1700000000, 42), "b17000000000000002a");
  EXPECT_EQ(db::new_batch_id().size(), 1 + 10 + 8);
  EXPECT_EQ(
      move_record("inbox", {{41, "m1", 7}, {42, "m2", std::nullopt}}, "archive"),
      R"({"fromRole":"inbox","rows":[{"id":41,"mid":"m1","uid":7},{"id":42,"mid":"m2","uid":null}],"toRole":"archive"})");
  EXPECT_EQ(snooze_record("", "t1", std::nullopt), R"({"label":"","thread":"t1","until":null})");
  const OpRecord bad = read_op_record("not json");
  EXPECT_TRUE(bad.rows.empty());
  EXPECT_EQ(bad.from_role, "inbox");
  EXPECT_FALSE(bad.has_rows);
  // Flag and purge records name their copies, so the replay finds one whose move is queued.
  const std::string flag = flag_record({{41, "m1", 7}, {42, "m2", std::nullopt}}, {41, 43});
  EXPECT_EQ(flag, R"({"changed":[41,43],"rows":[{"id":41,"mid":"m1","uid":7},{"id":42,"mid":"m2","uid":null}]})");
  const OpRecord read = read_op_record(flag);
  EXPECT_TRUE(read.has_rows);
  EXPECT_EQ(read.changed, (std::vector<std::int64_t>{41, 43}));
  ASSERT_EQ(read.rows.size(), 2u);
  EXPECT_EQ(read.rows[1].mid, "m2");
  EXPECT_FALSE(read.rows[1].uid);
  EXPECT_EQ(rows_record({{42, "m2", std::nullopt}}), R"({"rows":[{"id":42,"mid":"m2","uid":null}]})");
  // A flag op written before its rows were recorded reads as one without them.
  EXPECT_FALSE(read_op_record("{}").has_rows);
}

// What a flag action records: the rows it really turned, so undo turns back only those.
TEST_F(ActionsTest, StarringAStarredConversationRecordsNothingTurnedAndUndoKeepsTheStar) {
  const std::string conv = store_->conv("Starred report");
  const std::string thread = conv.substr(conv.find(':') + 1);
  auto flagged = [&] {
    return rows(fmt::format("SELECT id FROM messages WHERE thread_id='{}' AND flagged=1 ORDER BY id", thread));
  };
  const auto before = flagged();
  ASSERT_FALSE(before.empty());
  auto batch = commands::act(*st().db, st().engines, ActRequest{{conv}, "pin", std::nullopt, ""});
  ASSERT_TRUE(batch) << error_text(batch.error());
  // Its newest inbox copy, the one pin stars, was starred already: nothing turned.
  std::string data = rows(fmt::format("SELECT data FROM ops WHERE batch='{}'", *batch)).at(0);
  data.pop_back();  // the row's closing separator
  const OpRecord rec = read_op_record(data);
  EXPECT_TRUE(rec.changed.empty());
  ASSERT_EQ(rec.rows.size(), 1u);
  ASSERT_TRUE(commands::undo(*st().db, st().engines, *batch));
  EXPECT_EQ(flagged(), before);
  store_->exec("DELETE FROM ops");
}

}  // namespace
}  // namespace tovrel::actions
