/*
 * Runs the save, delete and reorder commands against a real store and checks what they leave in
 * the tables, the credential store and the engine registry. The fixture wires these together: a
 * save writes the account row and its secret and starts an engine, whose task adds to a shared
 * counter, and a deletion undoes this and reports to a recording page. Tests set up further rows
 * by raw SQL and read results back the same way, so the checks don't lean on the commands under
 * test. Engines have to be stopped before the objects their tasks use go away.
 */
#include <gtest/gtest.h>

#include "commands/delete_account.h"
#include "commands/reorder_accounts.h"
#include "commands/save_account.h"
#include "engine/registry.h"
#include "harness/child_process.h"
#include "harness/recording_handle.h"
#include "harness/test_state.h"
#include "oauth/pending.h"
#include "platform/credentials.h"
#include "platform/secrets.h"

namespace tovrel::commands {
namespace {

using tovrel::testing::TestState;

using tovrel::testing::RecordingHandle;

// A real store, an in-memory credential store and a stand-in engine that counts its starts.
struct Fixture : ::testing::Test {
  TestState t;
  platform::MemoryCredentialStore secrets;
  std::shared_ptr<RecordingHandle> page = std::make_shared<RecordingHandle>();
  // Atomic because engine tasks raise it while the test body reads it.
  std::atomic<int> engine_starts{0};

  Fixture() {
    platform::use_credential_store(&secrets);
    t.state->app.set(page);
    // Set before a test saves its first account, so the engines those saves start run the counting
    // task.
    t.state->engines.set_task(idle_engine());
  }
  // The order matters: the idle tasks hold a pointer to this fixture, so they are stopped while
  // its members still exist. The credential store pointer is then cleared before the secrets
  // member it refers to is destroyed.
  ~Fixture() override {
    t.state->engines.stop_all();
    platform::use_credential_store(nullptr);
  }

  // The id keeps its default, which a save takes as a new account. A test that means to update a
  // row copies the row's id in first.
  static db::Account account(std::string email, std::string auth = "password") {
    db::Account a;
    a.name = "Work";
    a.email = std::move(email);
    a.imap_host = "imap.example.org";
    a.imap_port = 993;
    a.auth = std::move(auth);
    return a;
  }
  // Asks the registry's list of accounts. This does not tell whether the task has already counted
  // its start, so tests of the counter wait for it separately.
  bool engine_running(std::int64_t id) {
    const auto ids = t.state->engines.accounts();
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  }
  // An engine that counts its start and waits for its stop.
  engine::EngineTask idle_engine() {
    // A wait that times out or is woken goes back to the loop's check, so only a stop request ends
    // the task.
    return [this](std::int64_t, std::shared_ptr<WakeSignal> wake, std::shared_ptr<std::atomic<bool>>,
                  std::stop_token stop) {
      ++engine_starts;
      while (!stop.stop_requested()) wake->wait_for(std::chrono::seconds(5), stop);
    };
  }
};

TEST_F(Fixture, SavingAPasswordAccountStoresItsSecretAndStartsItsEngine) {
  auto id = save_account(t.db(), t.state->engines, account("ann@example.org"), std::string("hunter2"));
  ASSERT_TRUE(id) << error_text(id.error());
  EXPECT_EQ(platform::load_secret(*id), "hunter2");
  EXPECT_TRUE(engine_running(*id));

  // Saving again without a password keeps the secret and still restarts the engine.
  db::Account again = account("ann@example.org");
  // The id turns the next saves into updates of the same row.
  again.id = *id;
  again.name = "Renamed";
  ASSERT_TRUE(save_account(t.db(), t.state->engines, again, std::nullopt));
  // An empty password counts as no password given, just like nullopt; otherwise it would overwrite
  // the stored secret.
  ASSERT_TRUE(save_account(t.db(), t.state->engines, again, std::string("")));
  EXPECT_EQ(platform::load_secret(*id), "hunter2");
  EXPECT_EQ(t.value("SELECT name FROM accounts"), "Renamed");
  // One start from the first save and one from each of the two later ones. The count rises in the
  // engine's task, possibly after the save has returned, so it is polled.
  EXPECT_TRUE(testing::wait_until([&] { return engine_starts.load() == 3; }));
}

TEST_F(Fixture, ANewOAuthAccountNeedsAFinishedSignIn) {
  auto r = save_account(t.db(), t.state->engines, account("ann@example.org", "google"), std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(error_text(r.error()), "Sign in with Google first");
  // The refusal has to come before the insert; a row written first would make this count 1.
  EXPECT_EQ(t.value("SELECT count(*) FROM accounts"), "0");

  // The token is filed under the plain address while the account below is saved with spaces and
  // capitals. Finding it shows that both spellings lead to the same pending key.
  oauth::put_pending_refresh_token(oauth::pending_key("google", "ann@example.org"), "refresh-1");
  auto id = save_account(t.db(), t.state->engines, account("  Ann@Example.ORG ", "google"), std::nullopt);
  ASSERT_TRUE(id) << error_text(id.error());
  EXPECT_EQ(platform::load_secret(*id), "refresh-1");
  // A successful save uses the pending token up, so a second take finds nothing.
  EXPECT_FALSE(oauth::take_pending_refresh_token(oauth::pending_key("google", "ann@example.org")));
}

TEST_F(Fixture, AFailedSecretWriteKeepsTheSignInPendingAndAnswersTheError) {
  oauth::put_pending_refresh_token(oauth::pending_key("microsoft", "bo@example.org"), "refresh-2");
  secrets.fail_writes = true;
  auto r = save_account(t.db(), t.state->engines, account("bo@example.org", "microsoft"), std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_NE(error_text(r.error()).find("Platform secure storage failure"), std::string::npos);
  // The row is written before the secret, and a failed secret write does not roll it back. The
  // caller gets an error although the account now exists.
  EXPECT_EQ(t.value("SELECT count(*) FROM accounts"), "1") << "the row stays saved";
  EXPECT_EQ(engine_starts.load(), 0);

  // The user saves again without signing in again.
  secrets.fail_writes = false;
  db::Account again = account("bo@example.org", "microsoft");
  // The failed save answered no id, so it is read from the row. Without it the next save would be
  // for a new account.
  again.id = std::stoll(t.value("SELECT id FROM accounts"));
  // No password is passed, so refresh-2 can only come from the pending entry that the failed save
  // left in place.
  ASSERT_TRUE(save_account(t.db(), t.state->engines, again, std::nullopt));
  EXPECT_EQ(platform::load_secret(again.id), "refresh-2");
}

TEST_F(Fixture, AServerChangeDropsTheStoredMailAndOtherChangesKeepIt) {
  struct Case {
    const char* name;
    void (*change)(db::Account&);
    // Whether the change makes the account another mailbox, whose stored mail no longer applies. A
    // new port or SMTP host does not; a new IMAP host, user name or address does, even if the
    // address differs only in case.
    bool dropped;
  } cases[] = {
      {"imap_port", [](db::Account& a) { a.imap_port = 143; }, false},
      {"smtp_host", [](db::Account& a) { a.smtp_host = "smtp.other.org"; }, false},
      {"imap_host", [](db::Account& a) { a.imap_host = "imap.other.org"; }, true},
      {"username", [](db::Account& a) { a.username = "ann2"; }, true},
      {"address_case_only", [](db::Account& a) { a.email = "Ann@example.org"; }, true},
  };
  for (const Case& c : cases) {
    // Each case has its own store, so rows dropped or kept by one case cannot affect the counts of
    // the next.
    TestState fresh;
    fresh.state->engines.set_task(idle_engine());
    db::Account a = account("ann@example.org");
    a.id = save_account(fresh.db(), fresh.state->engines, a, std::string("pw")).value();
    // Set by SQL and not read back into the struct, so the kept cases also show that an ordinary
    // save leaves these two columns alone.
    fresh.exec("UPDATE accounts SET archive_folder='Archive', sent_folder='Sent'");
    fresh.exec(
        "INSERT INTO messages(id, account_id, folder, role, uid, message_id, thread_id) "
        "VALUES(1, " +
        std::to_string(a.id) + ", 'INBOX', 'inbox', 1, 'm', 't')");
    fresh.exec("INSERT INTO msg_fts(rowid, subject, people, body, attach) VALUES(1, 's', '', '', '')");
    fresh.exec("INSERT INTO folders(account_id, name, role) VALUES(" + std::to_string(a.id) + ", 'INBOX', 'inbox')");
    fresh.exec("INSERT INTO ops(account_id, batch, kind, run_at) VALUES(" + std::to_string(a.id) + ", 'b', 'flag', 0)");
    fresh.exec("INSERT INTO mailboxes(account_id, name, role) VALUES(" + std::to_string(a.id) + ", 'INBOX', 'inbox')");
    c.change(a);
    ASSERT_TRUE(save_account(fresh.db(), fresh.state->engines, a, std::nullopt)) << c.name;
    // Five counts and two folder names joined into one string. "00001" means no messages, folders,
    // ops or search hits, one mailboxes row and both names empty; "11111ArchiveSent" means nothing
    // was touched. The mailboxes row survives in both outcomes.
    const std::string left = fresh.value(
        "SELECT (SELECT count(*) FROM messages) || (SELECT count(*) FROM folders) || (SELECT count(*) FROM ops) || "
        "(SELECT count(*) FROM msg_fts WHERE msg_fts MATCH 's') || (SELECT count(*) FROM mailboxes) || "
        "(SELECT archive_folder || sent_folder FROM accounts)");
    EXPECT_EQ(left, c.dropped ? "00001" : "11111ArchiveSent") << c.name;
    // The fixture's destructor stops just the engines of its own state, so those of this case are
    // stopped here.
    fresh.state->engines.stop_all();
  }
}

// The old engine has ended before the mail of the old server is dropped, so it cannot store
// anything from that server afterwards.
TEST_F(Fixture, AServerChangeStopsTheOldEngineBeforeDroppingItsMail) {
  // Stays -1 until an engine has ended and counted the messages.
  std::atomic<int> seen_at_stop{-1};
  t.state->engines.set_task([&, state = t.state](std::int64_t, std::shared_ptr<WakeSignal> wake,
                                                 std::shared_ptr<std::atomic<bool>>, std::stop_token stop) {
    while (!stop.stop_requested()) wake->wait_for(std::chrono::seconds(5), stop);
    if (seen_at_stop >= 0) return;  // only the first engine's end counts
    auto g = db::lock_db_reader(*state->db_reader);
    auto st = g->prepare("SELECT count(*) FROM messages");
    if (st && st->step().value_or(false)) seen_at_stop = static_cast<int>(st->column_int(0));
  });
  db::Account a = account("ann@example.org");
  a.id = save_account(t.db(), t.state->engines, a, std::string("pw")).value();
  t.exec("INSERT INTO messages(id, account_id, folder, role, uid, message_id, thread_id) VALUES(1, " +
         std::to_string(a.id) + ", 'INBOX', 'inbox', 1, 'm', 't')");
  a.imap_host = "imap.other.org";
  ASSERT_TRUE(save_account(t.db(), t.state->engines, a, std::nullopt));
  // 1 means the row was still there when the old task ended, so the deletion came later; 0 would
  // mean the mail went first. The value is read without polling, so the save must not return
  // before the old engine has ended.
  EXPECT_EQ(seen_at_stop, 1) << "the old engine still saw the old server's mail when it ended";
  EXPECT_EQ(t.value("SELECT count(*) FROM messages"), "0");
}

TEST_F(Fixture, DeletingAnAccountRemovesItEverywhereAndTellsThePageOnce) {
  const std::int64_t id = save_account(t.db(), t.state->engines, account("ann@example.org"), std::string("pw")).value();
  const std::int64_t other =
      save_account(t.db(), t.state->engines, account("bo@example.org"), std::string("pw2")).value();
  // A second entry for the same account under another service name, written straight to the store.
  // Deletion has to remove it along with the secret the save wrote.
  ASSERT_TRUE(secrets.set("mailclient", platform::account_user(id), "old"));
  const std::string a = std::to_string(id);
  t.exec("INSERT INTO messages(id, account_id, folder, role, uid, message_id, thread_id) VALUES(1, " + a +
         ", 'INBOX', 'inbox', 1, 'm', 't'), (2, " + std::to_string(other) + ", 'INBOX', 'inbox', 1, 'm', 't')");
  t.exec("INSERT INTO msg_fts(rowid, subject, people, body, attach) VALUES(1, 'gone', '', '', '')");
  for (const char* table :
       {"msg_refs(account_id, ref_id, thread_id) VALUES(?, 'r', 't')",
        "folders(account_id, name, role) VALUES(?, 'INBOX', 'inbox')",
        "thread_state(account_id, thread_id) VALUES(?, 't')",
        "ops(account_id, batch, kind, run_at) VALUES(?, 'b', 'flag', 0)",
        "outbox(account_id, draft, send_at) VALUES(?, '{}', 0)", "drafts(account_id, data, updated) VALUES(?, '{}', 0)",
        "mailboxes(account_id, name, role) VALUES(?, 'INBOX', 'inbox')"}) {
    std::string sql = std::string("INSERT INTO ") + table;
    // Puts the id in place of the first question mark, so each entry above needs exactly one.
    sql.replace(sql.find('?'), 1, a);
    t.exec(sql);
  }
  // Forgets the events of the two saves, so the names compared below come from the deletion alone.
  page->clear();

  ASSERT_TRUE(delete_account(t.db(), t.state->engines, t.state->app, id));
  for (const char* table : {"accounts", "messages", "thread_sum", "msg_refs", "folders", "thread_state", "ops",
                            "outbox", "drafts", "mailboxes"}) {
    const std::string column = std::string(table) == "accounts" ? "id" : "account_id";
    EXPECT_EQ(t.value("SELECT count(*) FROM " + std::string(table) + " WHERE " + column + "=" + a), "0") << table;
  }
  // The search index is checked by a word, since the row inserted above carries no account id.
  EXPECT_EQ(t.value("SELECT count(*) FROM msg_fts WHERE msg_fts MATCH 'gone'"), "0");
  EXPECT_EQ(t.value("SELECT count(*) FROM messages"), "1") << "the other account keeps its mail";
  EXPECT_FALSE(platform::load_secret(id));
  EXPECT_FALSE(secrets.get("mailclient", platform::account_user(id)).value());
  EXPECT_EQ(platform::load_secret(other), "pw2");
  EXPECT_FALSE(engine_running(id));
  // Comparing the whole list also fails on a repeated or additional event.
  EXPECT_EQ(page->names(), (std::vector<std::string>{"mail-changed"}));

  EXPECT_TRUE(delete_account(t.db(), t.state->engines, t.state->app, 999))
      << "an id without a row deletes nothing and succeeds";
}

TEST_F(Fixture, AFailedDeletionChangesNothing) {
  const std::int64_t id = save_account(t.db(), t.state->engines, account("ann@example.org"), std::string("pw")).value();
  // The trigger fires per deleted row, so it needs the draft inserted below to make the deletion
  // fail.
  t.exec("CREATE TRIGGER keep_drafts BEFORE DELETE ON drafts BEGIN SELECT RAISE(ABORT, 'drafts are busy'); END");
  t.exec("INSERT INTO drafts(account_id, data, updated) VALUES(" + std::to_string(id) + ", '{}', 0)");
  page->clear();
  auto r = delete_account(t.db(), t.state->engines, t.state->app, id);
  ASSERT_FALSE(r);
  EXPECT_EQ(error_text(r.error()), "drafts are busy");
  EXPECT_EQ(t.value("SELECT count(*) FROM accounts"), "1");
  // The secret and the page are touched only once the rows are gone; removing the secret first
  // would leave a surviving account without its password.
  EXPECT_EQ(platform::load_secret(id), "pw");
  EXPECT_TRUE(page->names().empty());
}

TEST_F(Fixture, ReorderSetsPositionsAndNewAccountsGoLast) {
  for (const char* e : {"a@example.org", "b@example.org", "c@example.org"})
    ASSERT_TRUE(save_account(t.db(), t.state->engines, account(e), std::nullopt));
  // Positions count from 0 in list order: account 3 gets 0, account 1 gets 1, account 2 gets 2. Id
  // 77 has no row and is passed over without an error.
  ASSERT_TRUE(reorder_accounts(t.db(), {3, 1, 2, 77}));
  EXPECT_EQ(t.value("SELECT group_concat(id || ':' || sort) FROM (SELECT id, sort FROM accounts ORDER BY id)"),
            "1:1,2:2,3:0");
  auto id = save_account(t.db(), t.state->engines, account("d@example.org"), std::nullopt);
  // The highest position so far is 2, so the new account gets 3.
  EXPECT_EQ(t.value("SELECT sort FROM accounts WHERE id=" + std::to_string(*id)), "3");
}

}  // namespace
}  // namespace tovrel::commands
