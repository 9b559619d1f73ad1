// The settings page, the status bar and the account dialog in the real program, driven through
// WebKitWebDriver: rows that change the preferences and survive a restart, the bar's priority
// rules over injected states, removal with an address holding markup, and a first run that
// adds an account on a private Dovecot through the dialog's password path, with provider
// detection answered by a DNS server of the test's own.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "app/seed_mail.h"
#include "harness/dns_server.h"
#include "harness/dovecot.h"
#include "harness/page_actions.h"
#include "harness/page_suite.h"
#include "harness/program_page.h"
#include "harness/smtp_sink.h"
#include "harness/webdriver.h"

namespace tovrel {
namespace {

using nlohmann::json;
using testing::click;
using testing::Home;
using testing::invoke;
using testing::kEscape;
using testing::open_tab;
using testing::Outcome;
using testing::page;
using testing::SeedStore;
using testing::shot;
using testing::shots_at_widths;
using testing::shown;
using testing::start_with;
using testing::text_of;
using testing::type;
using testing::wait_page;
using testing::wait_until;
using testing::WebDriver;
using namespace std::chrono_literals;

json prefs(WebDriver& wd) {
  Outcome o = invoke(wd, "get_prefs");
  return o.ok ? o.value : json(o.error);
}

const std::string kMarkupEmail = "eve\"<img src=x onerror=\"window.__ran=3\">@markup.test";

class SettingsPage : public testing::PageSuite<SettingsPage> {
 protected:
  static inline std::vector<std::int64_t> accounts;

  // The file dialogs' answers, one a line (an empty line cancels).
  static std::filesystem::path answers() { return home->dir / "dialog-answers.txt"; }
  static std::filesystem::path backup() { return home->dir / "backup.json"; }

  static void start() {
    PageSuite::start({.env = {{"TOVREL_TEST_DIALOG_ANSWERS", answers().string()}},
                      .ready = "document.querySelectorAll('#side .acc').length >= 2"});
  }
  static void SetUpTestSuite() {
    {
      SeedStore store(make_home().data_dir());
      accounts = store.accounts({{"Work", "anna@work.example", "#3b82f6"}, {"Odd", kMarkupEmail, "#ef4444"}});
    }
    start();
  }
  void TearDown() override {
    if (!wd) return;
    for (int i = 0; i < 3; ++i) (void)wd->press_keys({kEscape});
  }
};

TEST_F(SettingsPage, EveryRowStoresItsValueAndTheValuesSurviveARestart) {
  struct Row {
    std::string tab, key;
    json value;
  };
  const std::vector<Row> rows = {
      {"appearance", "theme", "dark"},     {"appearance", "density", "compact"},
      {"appearance", "darkMail", "adapt"}, {"mail", "undo", 30},
      {"mail", "images", "always"},        {"notifications", "notify", false},
      {"notifications", "tray", false},    {"storage", "keep", "1y"},
      {"about", "stats", false},
  };
  for (const Row& r : rows) {
    open_tab(*wd, r.tab);
    const std::string value = r.value.is_string() ? r.value.get<std::string>() : r.value.dump();
    click(*wd, "#setview [data-pref=" + r.key + "][data-val=\"" + value + "\"]");
    EXPECT_TRUE(wait_until([&] { return prefs(*wd)[r.key] == r.value; }, 5s)) << r.key << ": " << prefs(*wd).dump();
  }
  EXPECT_EQ(page(*wd, "document.documentElement.dataset.theme"), "dark");
  EXPECT_EQ(page(*wd, "document.getElementById('frame').dataset.density"), "compact");

  open_tab(*wd, "mail");
  (void)wd->execute(
      "const s = document.getElementById('sDefAcc'); s.value = String(arguments[0]);"
      " s.dispatchEvent(new Event('change', {bubbles: true}));",
      json::array({accounts[1]}));
  EXPECT_TRUE(wait_until([&] { return prefs(*wd)["defacc"] == accounts[1]; }, 5s)) << prefs(*wd).dump();

  open_tab(*wd, "notifications");
  click(*wd, "#setview [data-auto=true]");
  EXPECT_TRUE(wait_page(*wd, "document.getElementById('toastMsg').textContent === 'Tovrel starts when you log in.'"));
  EXPECT_EQ(invoke(*wd, "get_autostart").value, true);
  shots_at_widths(*wd, "settings-notifications-dark");

  // The next start shows every value as stored.
  start();
  ASSERT_TRUE(wd) << start_failure;
  for (const Row& r : rows) {
    open_tab(*wd, r.tab);
    const std::string value = r.value.is_string() ? r.value.get<std::string>() : r.value.dump();
    EXPECT_EQ(page(*wd, "!!document.querySelector(arguments[0])",
                   json::array({"#setview [data-pref=" + r.key + "][data-val=\"" + value + "\"].on"})),
              true)
        << r.key;
  }
  open_tab(*wd, "notifications");
  EXPECT_EQ(page(*wd, "!!document.querySelector('#setview [data-auto=true].on')"), true);
  open_tab(*wd, "mail");
  EXPECT_EQ(page(*wd, "document.getElementById('sDefAcc').value"), std::to_string(accounts[1]));
  open_tab(*wd, "appearance");
  click(*wd, "#setview [data-pref=theme][data-val=light]");
  click(*wd, "#setview [data-pref=density][data-val=comfortable]");
}

TEST_F(SettingsPage, StorageShowsItsFiguresAndExportRefusesAShortPassphrase) {
  open_tab(*wd, "storage");
  EXPECT_TRUE(wait_page(
      *wd,
      "/ for \\d+ messages$/.test(document.querySelectorAll('#setview .prow')[1].querySelector('small').textContent)"))
      << text_of(*wd, "#setview .spane");
  open_tab(*wd, "backup");
  type(*wd, "#sExPass", "1234567");
  click(*wd, "#setview [data-setdo=export]");
  EXPECT_TRUE(
      wait_page(*wd, "document.getElementById('toastMsg').textContent === 'Use a passphrase of at least 8 characters'"))
      << text_of(*wd, "#toastMsg");
}

TEST_F(SettingsPage, ExportAndImportRoundTripThroughTheFileDialogs) {
  // Export, a cancelled export, and the import of the exported file. The back end answers the
  // written file's name, which the toast shows.
  std::ofstream(answers()) << backup().string() << "\n\n" << backup().string() << "\n";
  open_tab(*wd, "backup");
  click(*wd, "#sExCred");  // untick: no passphrase needed
  click(*wd, "#setview [data-setdo=export]");
  ASSERT_TRUE(wait_page(*wd, "document.getElementById('toastMsg').textContent === " +
                                 json("Settings exported to " + backup().filename().string() + ".").dump()))
      << text_of(*wd, "#toastMsg");
  EXPECT_TRUE(std::filesystem::exists(backup()));
  (void)wd->execute("document.getElementById('toast').hidden = true;");
  click(*wd, "#setview [data-setdo=export]");
  EXPECT_FALSE(wait_page(*wd, "!document.getElementById('toast').hidden", 1500ms)) << text_of(*wd, "#toastMsg");

  // The account removed since comes back; the one still there is skipped.
  ASSERT_TRUE(invoke(*wd, "delete_account", {{"id", accounts[1]}}).ok);
  click(*wd, "#setview [data-setdo=import]");
  ASSERT_TRUE(
      wait_page(*wd, "document.getElementById('toastMsg').textContent === '1 account imported, 1 already present.'"))
      << text_of(*wd, "#toastMsg");
  Outcome now = invoke(*wd, "get_accounts");
  ASSERT_TRUE(now.ok) << now;
  ASSERT_EQ(now.value.size(), 2u);
  accounts.clear();
  for (const json& a : now.value) accounts.push_back(a["id"]);
  if (now.value[0]["name"] != "Work") std::swap(accounts[0], accounts[1]);
  open_tab(*wd, "accounts");
  EXPECT_EQ(page(*wd, "document.querySelectorAll('#setview .arow').length"), 2);
}

TEST_F(SettingsPage, TheStatusBarShowsTheMostUrgentStateOfInjectedStatuses) {
  const std::string a = std::to_string(accounts[0]), b = std::to_string(accounts[1]);
  struct Case {
    std::string work, odd;  // the states
    std::string cls, text;
  };
  const std::vector<Case> cases = {
      {"ok", "ok", "ok", "All accounts synced"},
      {"syncing", "error", "error", "Odd needs a new sign-in"},
      {"progress", "syncing", "progress", "Inbox · 1,200 of 4,800 messages · 25%"},
      {"offline", "syncing", "syncing", "Checking for new mail…"},
      {"offline", "ok", "offline", "Offline · changes are sent when you reconnect"},
  };
  for (const Case& c : cases) {
    // Injected and read in one script, so that no real status event lands between them.
    json got = page(*wd,
                    "(() => { const st = (acc, state) => ({acc, state, done: state === 'progress' ? 1200 : 0,"
                    " total: state === 'progress' ? 4800 : 0, message: state === 'progress' ? 'Inbox' : ''});"
                    " window.tovrel.__emit('status', st(arguments[0], arguments[2]));"
                    " window.tovrel.__emit('status', st(arguments[1], arguments[3]));"
                    " const bar = document.getElementById('sbar');"
                    " return [['ok','syncing','progress','offline','error'].find(k => bar.classList.contains(k)),"
                    " bar.querySelector('.smain span:not(.sicon):not(.okdot)').textContent]; })()",
                    json::array({accounts[0], accounts[1], c.work, c.odd}));
    EXPECT_EQ(got, json::array({c.cls, c.text})) << c.work << "/" << c.odd;
  }
  // A downloaded update is offered, except while an account has an error.
  json offer =
      page(*wd,
           "(() => { window.tovrel.__emit('update', {state: 'idle', ready: '9.1.0'});"
           " const ok = document.querySelector('#sbar .soffer').textContent;"
           " window.tovrel.__emit('status', {acc: arguments[0], state: 'error', message: '', done: 0, total: 0});"
           " const err = document.querySelector('#sbar .soffer').textContent;"
           " window.tovrel.__emit('update', {state: 'idle', ready: null});"
           " return [ok, err, document.querySelector('#sbar .sbtn').title]; })()",
           json::array({accounts[0]}));
  EXPECT_EQ(offer, json::array({"Tovrel 9.1.0 is ready · Restart to update", "", "Fix sign-in"}));
}

TEST_F(SettingsPage, RemovingAnAccountAsksWithItsAddressAsTextAndClearsItsFilters) {
  // The account is the default and the list filter.
  open_tab(*wd, "mail");
  (void)wd->execute(
      "const s = document.getElementById('sDefAcc'); s.value = String(arguments[0]);"
      " s.dispatchEvent(new Event('change', {bubbles: true}));",
      json::array({accounts[1]}));
  ASSERT_TRUE(wait_until([&] { return prefs(*wd)["defacc"] == accounts[1]; }, 5s));
  click(*wd, "#side .acc[data-acc=\"" + std::to_string(accounts[1]) + "\"] .an");
  ASSERT_TRUE(wait_page(*wd, "document.getElementById('setview').hidden"));

  open_tab(*wd, "accounts");
  EXPECT_EQ(page(*wd, "[...document.querySelectorAll('#setview .arow small')].map(e => e.textContent)"),
            json::array({"anna@work.example", kMarkupEmail}));
  click(*wd, "#setview [data-editacc=\"" + std::to_string(accounts[1]) + "\"]");
  ASSERT_TRUE(wait_page(*wd, "document.getElementById('aTitle').textContent === 'Edit account'"));
  shots_at_widths(*wd, "account-edit-light");
  click(*wd, "#aDel");
  ASSERT_TRUE(wait_page(*wd, "!document.getElementById('m-ask').hidden"));
  EXPECT_EQ(text_of(*wd, "#askT"), "Remove Odd?");
  EXPECT_EQ(text_of(*wd, "#askB b"), kMarkupEmail);
  EXPECT_EQ(page(*wd, "document.querySelectorAll('#askB img, #m-account img').length"), 0);
  EXPECT_EQ(page(*wd, "window.__ran === undefined"), true);
  click(*wd, "#askNo");
  EXPECT_EQ(invoke(*wd, "get_accounts").value.size(), 2u);

  click(*wd, "#aDel");
  ASSERT_TRUE(wait_page(*wd, "!document.getElementById('m-ask').hidden"));
  click(*wd, "#askOk");
  ASSERT_TRUE(wait_page(*wd, "document.getElementById('toastMsg').textContent === 'Account removed.'"));
  EXPECT_EQ(invoke(*wd, "get_accounts").value.size(), 1u);
  EXPECT_EQ(prefs(*wd)["defacc"], nullptr);
  EXPECT_EQ(page(*wd, "document.getElementById('m-account').hidden"), true);
  EXPECT_EQ(page(*wd, "document.querySelectorAll('#setview .arow').length"), 1);
  // The filter went with it: the list title is the inbox of all accounts again.
  click(*wd, "#setview [data-setback]");
  EXPECT_EQ(page(*wd, "document.querySelector('#side .acc.cur, #side .acc .cur') === null"), true);
}

// ---- the first run ----

TEST(FirstRun, AddsAnAccountWithDetectionThroughTheDialogsPasswordPathAndEditingWithoutServerChangesRunsNoTest) {
  testing::Dovecot dovecot;
  dovecot.add_user("alice", "secret");
  dovecot.deliver("alice", "INBOX",
                  "From: Bob <bob@mail.test>\r\nTo: alice@mail.test\r\nSubject: Welcome aboard\r\n"
                  "Message-ID: <w1@mail.test>\r\nDate: Thu, 31 Dec 2026 10:00:00 +0000\r\n\r\nHello Alice.\r\n");
  // The mail records the program's provider detection finds: a company domain whose mail
  // Google hosts, and the test's own domain.
  testing::SmtpSink sink(dovecot.cert_file(), dovecot.key_file(), testing::SmtpSink::Mode::kTls);
  testing::Dnsmasq dns({"--mx-host=corp.test,aspmx.l.google.com,10", "--mx-host=mail.test,mx.mail.test,10"});
  Home home;
  std::string why;
  auto started = start_with(home,
                            {{"SSL_CERT_FILE", dovecot.ca_file().string()},
                             {"TOVREL_TEST_DNS_SERVER", "127.0.0.1:" + std::to_string(dns.port())}},
                            why);
  ASSERT_TRUE(started) << why;
  WebDriver& wd = *started;

  // No accounts: the dialog opens on its first step.
  ASSERT_TRUE(wait_page(wd, "!document.getElementById('m-account').hidden"));
  EXPECT_EQ(text_of(wd, "#aTitle"), "Add account");
  EXPECT_EQ(text_of(wd, "#sbar .smain"), "No accounts yet");
  EXPECT_EQ(page(wd, "[...document.querySelectorAll('#aTiles .tile span')].map(e => e.textContent)"),
            json::array({"Google", "Microsoft", "iCloud", "Yahoo", "Other"}));
  shot(wd, "account-step1-light");
  // Every state the status bar takes from here on, in order.
  (void)wd.execute(
      "window.__bar = []; const bar = document.getElementById('sbar');"
      " const note = () => { const k = ['ok','syncing','progress','offline','error'].find(c => "
      "bar.classList.contains(c));"
      " if (window.__bar[window.__bar.length - 1] !== k) window.__bar.push(k); };"
      " note(); new MutationObserver(note).observe(bar, {attributes: true, attributeFilter: ['class']});");

  // An address at a known provider's domain selects its preset while typing.
  type(wd, "#aEmail", "someone@yahoo.co.uk");
  EXPECT_EQ(page(wd, "document.querySelector('#aTiles .tile.on span').textContent"), "Yahoo");
  EXPECT_EQ(text_of(wd, "#aFound"), "Yahoo account recognised. Next: your app password.");

  // A domain the page does not know: the delayed detection asks the back end, whose lookup the
  // test's DNS server answers with Google's mail hosts.
  type(wd, "#aEmail", "alice@corp.test");
  EXPECT_TRUE(wait_page(wd, "(document.querySelector('#aTiles .tile.on span') || {}).textContent === 'Google'"))
      << page(wd, "document.getElementById('aProv').value");
  EXPECT_EQ(page(wd, "document.getElementById('aProv').value"), "gmail");

  // The test's own domain: Continue looks it up at once and goes on with the guessed servers.
  type(wd, "#aEmail", "alice@mail.test");
  click(wd, "#aSave");
  ASSERT_TRUE(wait_page(wd, "document.getElementById('aTitle').textContent === 'Sign in'"));
  EXPECT_EQ(page(wd, "document.getElementById('aProv').value"), "imap");
  EXPECT_EQ(page(wd, "document.getElementById('aAdv').open"), true);
  EXPECT_EQ(text_of(wd, "#aWho b"), "mail.test");
  // The test server's real address and ports.
  EXPECT_EQ(page(wd, "document.getElementById('aIH').value"), "imap.mail.test");
  type(wd, "#aIH", "127.0.0.1");
  type(wd, "#aIP", std::to_string(dovecot.tls_port()));
  type(wd, "#aSH", "127.0.0.1");
  type(wd, "#aSP", std::to_string(sink.port()));
  type(wd, "#aUser", "alice");
  click(wd, "#aSave");
  EXPECT_TRUE(wait_page(wd, "document.getElementById('aErr').textContent === 'Enter the password.'"));
  // A failed connection test keeps the dialog on this step with the test's own error, opens the
  // server settings and offers to go on without it.
  struct Failing {
    const char* password;
    std::string smtp_port;
    const char* error_start;
  };
  for (const Failing& f : {Failing{"wrong", std::to_string(sink.port()), "Sign-in refused: "},
                           Failing{"secret", "1", "Cannot connect to the SMTP server: "}}) {
    SCOPED_TRACE(f.error_start);
    type(wd, "#aPw", f.password);
    type(wd, "#aSP", f.smtp_port);
    click(wd, "#aSave");
    ASSERT_TRUE(wait_page(
        wd, "(() => { const e = document.getElementById('aErr'); return !e.hidden && e.textContent.startsWith(" +
                json(f.error_start).dump() + ") && document.getElementById('aSave').textContent === 'Continue'; })()"))
        << text_of(wd, "#aErr");
    EXPECT_EQ(text_of(wd, "#aTitle"), "Sign in");
    EXPECT_TRUE(shown(wd, "#aSaveAnyway"));
    EXPECT_EQ(text_of(wd, "#aSaveAnyway"), "Continue anyway");
    EXPECT_EQ(page(wd, "document.getElementById('aAdv').open"), true);
  }
  // A refused IMAP sign-in ends the test before the SMTP server is asked anything.
  EXPECT_EQ(sink.log().find("auth "), std::string::npos) << sink.log();
  // With the right password and the test's SMTP server the test passes and the dialog goes
  // straight on to its last step.
  type(wd, "#aPw", "secret");
  type(wd, "#aSP", std::to_string(sink.port()));
  click(wd, "#aSave");
  ASSERT_TRUE(wait_page(wd, "document.getElementById('aTitle').textContent === 'Make it yours'"))
      << text_of(wd, "#aErr");
  EXPECT_NE(sink.log().find("auth PLAIN ok"), std::string::npos) << sink.log();
  EXPECT_TRUE(page(wd, "document.getElementById('aSaveAnyway').hidden") == true);
  EXPECT_EQ(page(wd, "document.getElementById('aName').value"), "Mail");
  type(wd, "#aName", "Alice");
  type(wd, "#aDisp", "Alice Liddell");
  EXPECT_EQ(text_of(wd, "#aPrev .chip"), "Alice");
  shots_at_widths(wd, "account-step3-light");
  click(wd, "#aSave");
  ASSERT_TRUE(
      wait_page(wd, "document.getElementById('toastMsg').textContent === 'Account “Alice” saved. Syncing your mail…'"))
      << text_of(wd, "#aErr");
  Outcome saved = invoke(wd, "get_accounts");
  ASSERT_TRUE(saved.ok && saved.value.size() == 1) << saved;
  const std::int64_t id = saved.value[0]["id"];
  EXPECT_EQ(saved.value[0]["imapPort"], dovecot.tls_port());
  EXPECT_EQ(prefs(wd)["defacc"], id);

  // Mail syncs and the bar ends on "All accounts synced".
  EXPECT_TRUE(wait_page(wd, "document.querySelector('#sbar .smain').textContent === 'All accounts synced'", 30s))
      << text_of(wd, "#sbar .smain");
  EXPECT_TRUE(wait_page(
      wd, "[...document.querySelectorAll('#rows .row .subj')].some(e => e.textContent === 'Welcome aboard')", 30s));
  // On its way there the bar showed the sync at work.
  json walk = page(wd, "window.__bar");
  EXPECT_EQ(walk.front(), "ok") << walk.dump();
  EXPECT_EQ(walk.back(), "ok") << walk.dump();
  EXPECT_TRUE(std::find(walk.begin(), walk.end(), "syncing") != walk.end() ||
              std::find(walk.begin(), walk.end(), "progress") != walk.end())
      << walk.dump();

  // Editing only the label saves at once: no login test runs and no password is sent.
  open_tab(wd, "accounts");
  click(wd, "#setview [data-editacc=\"" + std::to_string(id) + "\"]");
  ASSERT_TRUE(wait_page(wd, "document.getElementById('aTitle').textContent === 'Edit account'"));
  // With the server gone, a login test would fail and stop the save.
  dovecot.stop();
  type(wd, "#aName", "Wonder");
  click(wd, "#aSave");
  ASSERT_TRUE(wait_page(wd, "document.getElementById('toastMsg').textContent === 'Account “Wonder” saved.'"))
      << text_of(wd, "#aErr");
  EXPECT_TRUE(page(wd, "document.getElementById('aSaveAnyway').hidden") == true ||
              page(wd, "document.getElementById('m-account').hidden") == true);
  EXPECT_EQ(invoke(wd, "get_accounts").value[0]["name"], "Wonder");
}

}  // namespace
}  // namespace tovrel
