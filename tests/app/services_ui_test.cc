// The settings page's services in the real program, driven through WebKitWebDriver: What's new
// in the status bar and its dialog, Check for updates against an update server of the test's
// own, the browser sign-in against a token endpoint of the test's own, account names and
// signatures that hold markup, and the toasts of commands that fail.
#include <gtest/gtest.h>

#include <httplib.h>
#include <sqlite3.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <fstream>

#include "app/seed_mail.h"
#include "harness/https_stub.h"
#include "harness/minisign_keys.h"
#include "harness/page_actions.h"
#include "harness/program_page.h"
#include "harness/test_ca.h"
#include "harness/webdriver.h"
#include "lib/version.h"
#include "oauth/base64url.h"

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
using testing::shown;
using testing::start_with;
using testing::text_of;
using testing::toast_says;
using testing::type;
using testing::wait_page;
using testing::wait_until;
using testing::WebDriver;
using namespace std::chrono_literals;

const std::string kVersionText(kVersion);

json prefs(WebDriver& wd) {
  Outcome o = invoke(wd, "get_prefs");
  return o.ok ? o.value : json(o.error);
}

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Stores `p` as the preferences and starts the page again over them.
void restart_page_with(WebDriver& wd, const json& p) {
  ASSERT_TRUE(invoke(wd, "set_prefs", {{"prefs", p}}).ok);
  ASSERT_TRUE(wd.execute("location.reload();"));
  ASSERT_TRUE(wd.wait_for_page());
  ASSERT_TRUE(wait_page(wd, "document.querySelectorAll('#side .acc').length >= 1"));
}

// ---- What's new ----

TEST(WhatsNew, TheBarOffersTheNewVersionsNotesUntilTheyAreShownOrAWeekHasPassed) {
  Home home;
  {
    SeedStore store(home.data_dir());
    store.accounts({{"Work", "anna@work.example", "#3b82f6"}});
  }
  std::string why;
  auto wd = start_with(home, {}, why);
  ASSERT_TRUE(wd) << why;
  // With a password the account is only offline (its server is a closed port), not in need of
  // a sign-in, which would hide every offer.
  Outcome listed = invoke(*wd, "get_accounts");
  ASSERT_TRUE(listed.ok && listed.value.size() == 1) << listed;
  ASSERT_TRUE(invoke(*wd, "save_account", {{"account", listed.value[0]}, {"password", "secret"}}).ok);
  Outcome notes = invoke(*wd, "changelog");
  ASSERT_TRUE(notes.ok && !notes.value.empty()) << notes;
  ASSERT_EQ(notes.value[0]["version"], kVersionText);

  // A start after an update from an older version.
  restart_page_with(*wd, {{"seenVersion", "0.0.1"}});
  const std::string offer = "Updated to Tovrel " + kVersionText + " · See what's new";
  ASSERT_TRUE(wait_page(*wd, "document.querySelector('#sbar .soffer').textContent === " + json(offer).dump()))
      << page(*wd, "document.getElementById('sbar').outerHTML") << prefs(*wd).dump();
  // The offer's week starts now.
  EXPECT_TRUE(wait_until([&] { return prefs(*wd)["newsFor"] == kVersionText; }, 5s)) << prefs(*wd).dump();
  const std::int64_t since = prefs(*wd)["newsSince"].get<std::int64_t>();
  EXPECT_LE(std::abs(since - now_ms()), 60000);

  click(*wd, "#sbar [data-do=news]");
  ASSERT_TRUE(wait_page(*wd, "!document.getElementById('m-news').hidden"));
  EXPECT_EQ(text_of(*wd, "#m-news h2"), "What's new in tovrel " + kVersionText);
  EXPECT_EQ(page(*wd, "document.querySelectorAll('#m-news li').length"), notes.value[0]["items"].size());
  EXPECT_TRUE(wait_until([&] { return prefs(*wd)["seenVersion"] == kVersionText; }, 5s)) << prefs(*wd).dump();
  EXPECT_EQ(text_of(*wd, "#sbar .soffer"), "");
  if (notes.value.size() >= 2) {
    click(*wd, "#m-news [data-newsall]");
    EXPECT_EQ(page(*wd, "document.querySelectorAll('#m-news section').length"), notes.value.size());
    EXPECT_EQ(text_of(*wd, "#m-news section h3"), kVersionText + " This version");
  } else {
    EXPECT_FALSE(shown(*wd, "#m-news [data-newsall]"));
  }
  click(*wd, "#m-news .mfoot .primary");
  EXPECT_TRUE(wait_page(*wd, "document.getElementById('m-news').hidden"));

  // Eight days after the update, with the notes never opened: no offer, but About still has them.
  restart_page_with(*wd,
                    {{"seenVersion", "0.0.1"}, {"newsFor", kVersionText}, {"newsSince", now_ms() - 8 * 86400000LL}});
  ASSERT_TRUE(wait_page(*wd, "document.querySelector('#sbar .smain').textContent !== ''"));
  EXPECT_EQ(text_of(*wd, "#sbar .soffer"), "");
  open_tab(*wd, "about");
  click(*wd, "#setview [data-setdo=news]");
  ASSERT_TRUE(wait_page(*wd, "!document.getElementById('m-news').hidden"));
  EXPECT_EQ(text_of(*wd, "#m-news h2"), "What's new in tovrel");
  EXPECT_TRUE(wait_until([&] { return prefs(*wd)["seenVersion"] == kVersionText; }, 5s)) << prefs(*wd).dump();
}

TEST(WhatsNew, ANewInstallationMarksTheVersionSeenAndOffersNothing) {
  Home home;
  std::string why;
  auto wd = start_with(home, {}, why);
  ASSERT_TRUE(wd) << why;
  EXPECT_TRUE(wait_until([&] { return prefs(*wd)["seenVersion"] == kVersionText; }, 10s)) << prefs(*wd).dump();
  EXPECT_EQ(text_of(*wd, "#sbar .soffer"), "");
}

// ---- Check for updates ----

TEST(CheckForUpdates, TellsAnUnreachableServerAndThenTheNewestVersion) {
  testing::TestCa ca;
  testing::HttpsStub server(ca);
  testing::MinisignKeys keys;
  server.answer({500, "text/plain", "down"});
  Home home;
  {
    SeedStore store(home.data_dir());
    store.accounts({{"Work", "anna@work.example", "#3b82f6"}});
  }
  std::string why;
  auto wd = start_with(home,
                       {{"SSL_CERT_FILE", ca.ca_file().string()},
                        {"TOVREL_TEST_UPDATE_MANIFEST", server.url("/latest.json")},
                        {"TOVREL_TEST_UPDATE_KEY", keys.key_line()}},
                       why);
  ASSERT_TRUE(wd) << why;
  open_tab(*wd, "about");
  // Every description the Updates row shows from here on, in order.
  (void)wd->execute(
      "window.__upd = []; const seen = () => { const e = document.querySelector('#setview .prow small');"
      " const t = e ? e.textContent : ''; if (window.__upd[window.__upd.length - 1] !== t) window.__upd.push(t); };"
      " new MutationObserver(seen).observe(document.getElementById('setview'), {childList: true, subtree: true});");

  click(*wd, "#setview [data-setdo=check]");
  EXPECT_TRUE(toast_says(*wd, "Could not reach the update server. Try again later.", 20s)) << text_of(*wd, "#toastMsg");
  EXPECT_EQ(text_of(*wd, "#setview .prow small"), "Could not reach the update server. Try again later.");
  EXPECT_GE(server.request_count(), 1u);

  // The server is back, with this very version.
  server.answer(
      {200, "application/json", json{{"version", kVersionText}, {"notes", ""}, {"platforms", json::object()}}.dump()});
  click(*wd, "#setview [data-setdo=check]");
  const std::string newest = "You have the newest version (" + kVersionText + ").";
  EXPECT_TRUE(toast_says(*wd, "No update available. " + newest, 20s)) << text_of(*wd, "#toastMsg");
  EXPECT_EQ(text_of(*wd, "#setview .prow small"), newest);
  // Each check showed its feedback first.
  json seen = page(*wd, "window.__upd");
  ASSERT_TRUE(seen.is_array() && seen.size() >= 4) << seen.dump();
  EXPECT_EQ(seen.front(), "Checking for updates…") << seen.dump();
  EXPECT_EQ(seen.back(), newest) << seen.dump();
  EXPECT_EQ(std::count(seen.begin(), seen.end(), json("Checking for updates…")), 2) << seen.dump();
  // Nothing was downloaded, so the bar offers no restart.
  EXPECT_EQ(text_of(*wd, "#sbar .soffer").get<std::string>().find("Restart to update"), std::string::npos);
}

// ---- browser sign-in ----

// The authorization URL the program handed to the desktop's link opener, once there is one.
std::string opened_auth_url(const Home& home) {
  std::string url;
  wait_until(
      [&] {
        for (const std::string& line : home.opened_links()) {
          if (line.find("/auth/google?") != std::string::npos) url = line;
        }
        return !url.empty();
      },
      20s);
  return url;
}

std::string query_value(const std::string& url, const std::string& key) {
  const std::string marker = key + "=";
  std::size_t at = url.find("?" + marker);
  if (at == std::string::npos) at = url.find("&" + marker);
  if (at == std::string::npos) return "";
  const std::size_t start = at + 1 + marker.size();
  return httplib::detail::decode_url(url.substr(start, url.find('&', start) - start), false);
}

TEST(BrowserSignIn, FillsTheAddressAndNameFromTheSignInAndMovesToTheLastStep) {
  testing::TestCa ca;
  testing::HttpsStub provider(ca);
  const std::string claims = R"({"email":"ann.lee@gmail.com","name":"Ann Lee"})";
  provider.answer({200, "application/json",
                   json{{"access_token", "ya29.access"},
                        {"expires_in", 3599},
                        {"token_type", "Bearer"},
                        {"refresh_token", "1//0g-refresh"},
                        {"id_token", "eyJhbGciOiJSUzI1NiJ9." + oauth::base64url_encode(claims) + ".c2ln"}}
                       .dump()});
  Home home;
  std::string why;
  auto wd = start_with(home,
                       {{"SSL_CERT_FILE", ca.ca_file().string()},
                        {"TOVREL_TEST_OAUTH_ORIGIN", "https://127.0.0.1:" + std::to_string(provider.port())},
                        {"TOVREL_TEST_OAUTH_CLIENT", "tovrel-test-client"}},
                       why);
  ASSERT_TRUE(wd) << why;
  EXPECT_EQ(invoke(*wd, "oauth_available").value, (json{{"google", true}, {"microsoft", true}}));

  // The first run's dialog; the Google tile with no address goes straight to the sign-in.
  ASSERT_TRUE(wait_page(*wd, "!document.getElementById('m-account').hidden"));
  click(*wd, "#aTiles [data-tile=gmail]");
  ASSERT_TRUE(wait_page(*wd, "document.getElementById('aTitle').textContent === 'Sign in'"));
  EXPECT_FALSE(shown(*wd, "#aPw"));
  EXPECT_FALSE(shown(*wd, "#aSave"));
  EXPECT_EQ(text_of(*wd, "#aGLbl"), "Sign in with Google");
  EXPECT_EQ(text_of(*wd, "#aUsePw"), "Use an app password instead");
  // The button is really there to be clicked (the list's group buttons share no class with it).
  EXPECT_EQ(page(*wd,
                 "(() => { const b = document.getElementById('aGBtn'), r = b.getBoundingClientRect();"
                 " return b.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2)); })()"),
            true);
  testing::shots_at_widths(*wd, "account-signin-light");
  click(*wd, "#aGBtn");
  EXPECT_TRUE(wait_page(*wd, "document.getElementById('aGLbl').textContent === 'Waiting for Google…'"))
      << text_of(*wd, "#aErr") << text_of(*wd, "#aGLbl");

  // The browser: the user agrees, and the provider sends the browser back with a code.
  const std::string url = opened_auth_url(home);
  ASSERT_FALSE(url.empty()) << testing::read_file(home.opened) << text_of(*wd, "#aErr")
                            << testing::read_file(home.dir / "output.txt");
  EXPECT_EQ(url.rfind(provider.url("/auth/google?"), 0), 0u) << url;
  EXPECT_EQ(query_value(url, "client_id"), "tovrel-test-client");
  const std::string redirect = query_value(url, "redirect_uri");
  ASSERT_EQ(redirect.rfind("http://127.0.0.1:", 0), 0u) << url;
  httplib::Client browser(redirect);
  auto back = browser.Get("/?state=" + query_value(url, "state") + "&code=4%2F0-code&scope=email%20openid");
  ASSERT_TRUE(back) << httplib::to_string(back.error());
  EXPECT_EQ(back->status, 200);

  // The page takes the signed-in address, read-only, and the name, and goes to the last step.
  ASSERT_TRUE(wait_page(*wd, "document.getElementById('aTitle').textContent === 'Make it yours'", 20s))
      << text_of(*wd, "#aErr");
  EXPECT_EQ(page(*wd, "document.getElementById('aEmail').value"), "ann.lee@gmail.com");
  EXPECT_EQ(page(*wd, "document.getElementById('aEmail').readOnly"), true);
  EXPECT_EQ(page(*wd, "document.getElementById('aDisp').value"), "Ann Lee");
  EXPECT_EQ(page(*wd, "document.getElementById('aName').value"), "Gmail");
  ASSERT_EQ(provider.requests().size(), 1u);
  EXPECT_EQ(provider.requests()[0].path, "/token/google");
  // Saving would start syncing with Google's real servers: the test ends before.
  (void)wd->press_keys({kEscape});
}

// ---- the theme and open mail ----

// The reader draws designed mail on sheets (class paper) holding sandboxed frames; here one
// such sheet stands beside the open conversation, with an adaptation button.
TEST(OpenMailSheets, TheThemeAndDarkAdaptationRepaintThemInPlace) {
  Home home;
  {
    SeedStore store(home.data_dir());
    auto ids = store.accounts({{"Work", "anna@work.example", "#3b82f6"}});
    store.folders(ids[0], {{"INBOX", "inbox", "/"}});
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    store.messages({{ids[0], "INBOX", "inbox", "news@x", "", "Newsletter", "news@x.example", "This week",
                     "Ten articles.", now - 600}});
  }
  std::string why;
  auto wd = start_with(home, {}, why);
  ASSERT_TRUE(wd) << why;
  ASSERT_TRUE(wait_page(*wd, "document.querySelectorAll('#rows .row').length === 1"));
  click(*wd, "#rows .row");
  ASSERT_TRUE(wait_page(*wd, "document.getElementById('reader').textContent.includes('This week')"));
  (void)wd->execute(
      "const d = document.createElement('div'); d.id = 'sheet'; d.className = 'paper';"
      " d.innerHTML = '<iframe class=\"mframe\" sandbox=\"allow-same-origin\" srcdoc=\"<p>Hi</p>\"></iframe>"
      "<button class=\"madapt\" title=\"Adapt to dark mode\"></button>'; document.body.appendChild(d);");
  ASSERT_TRUE(wait_page(*wd,
                        "(() => { const f = document.querySelector('#sheet iframe').contentDocument;"
                        " return !!f && f.readyState === 'complete' && f.body.textContent === 'Hi'; })()"));
  (void)wd->execute("document.querySelector('#sheet iframe').contentDocument.__kept = true;");
  const std::string look =
      "(() => { const p = document.getElementById('sheet'), f = p.querySelector('iframe').contentDocument, b = "
      "p.querySelector('.madapt');"
      " return [document.documentElement.dataset.theme, p.classList.contains('inv'), "
      "f.documentElement.classList.contains('tovinv'),"
      " b.getAttribute('aria-pressed'), b.getAttribute('aria-label'), f.__kept === true]; })()";

  struct Step {
    std::string key, value;
    json want;  // theme, sheet inverted, pictures inverted back, button pressed and label, frame kept
  };
  const std::vector<Step> steps = {
      {"theme", "dark", json::array({"dark", false, false, "false", "Adapt to dark mode", true})},
      {"darkMail", "adapt", json::array({"dark", true, true, "true", "Show original colours", true})},
      {"theme", "light", json::array({"light", false, false, "true", "Show original colours", true})},
      {"theme", "dark", json::array({"dark", true, true, "true", "Show original colours", true})},
      {"darkMail", "original", json::array({"dark", false, false, "false", "Adapt to dark mode", true})},
  };
  for (const Step& st : steps) {
    open_tab(*wd, "appearance");
    click(*wd, "#setview [data-pref=" + st.key + "][data-val=" + st.value + "]");
    EXPECT_TRUE(wait_page(*wd, "JSON.stringify(" + look + ") === " + json(st.want.dump()).dump()))
        << st.key << " " << st.value << ": " << page(*wd, look).dump();
  }
  // A mail that is dark by itself is never inverted.
  (void)wd->execute("document.getElementById('sheet').classList.add('isdark');");
  click(*wd, "#setview [data-pref=darkMail][data-val=adapt]");
  EXPECT_TRUE(wait_page(*wd, look + "[1] === true"));
  EXPECT_EQ(page(*wd, look + "[2]"), false);
}

// ---- outside text and failing commands ----

const std::string kMarkupName = "<img src=x onerror=\"window.__ran=1\">";
const std::string kMarkupSig =
    "Kind <b>regards</b><script>window.__ran=2</script>\n<span style=\"color:#000000\">Ink</span>"
    "<span style=\"color:#ffffff\">Chalk</span><img src=\"data:,\" onerror=\"window.__ran=3\">"
    "<a href=\"javascript:window.__ran=4\">link</a>";

class OutsideText : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      SeedStore store(home.data_dir());
      ids = store.accounts({{kMarkupName, "anna@work.example", "#3b82f6", kMarkupSig}});
    }
    std::string why;
    wd = start_with(home, {}, why);
    ASSERT_TRUE(wd) << why;
    ASSERT_TRUE(wait_page(*wd, "document.querySelectorAll('#side .acc').length === 1"));
  }

  Home home;
  std::vector<std::int64_t> ids;
  std::unique_ptr<WebDriver> wd;
};

TEST_F(OutsideText, AnAccountNameAndSignatureWithMarkupShowAsTextAndSafeHtml) {
  EXPECT_EQ(text_of(*wd, "#side .acc .an .t"), kMarkupName);
  open_tab(*wd, "accounts");
  EXPECT_EQ(text_of(*wd, "#setview .arow b"), kMarkupName);
  click(*wd, "#setview [data-editacc=\"" + std::to_string(ids[0]) + "\"]");
  ASSERT_TRUE(wait_page(*wd, "document.getElementById('aTitle').textContent === 'Edit account'"));
  EXPECT_EQ(page(*wd, "document.getElementById('aName').value"), kMarkupName);

  // The signature preview shows the HTML without its active parts, with the colours marked.
  for (const char* panel : {"#aSigL", "#aSigD"}) {
    const std::string p = panel;
    EXPECT_EQ(text_of(*wd, p + " b"), "regards") << p;
    EXPECT_EQ(page(*wd, "document.querySelectorAll(arguments[0]).length", json::array({p + " script"})), 0) << p;
    EXPECT_EQ(page(*wd, "document.querySelector(arguments[0]).hasAttribute('onerror')", json::array({p + " img"})),
              false)
        << p;
    EXPECT_EQ(page(*wd, "document.querySelector(arguments[0]).hasAttribute('href')", json::array({p + " a"})), false)
        << p;
  }
  // Ink too dark for the dark panel and chalk too light for the light one take the panel's colour.
  EXPECT_EQ(page(*wd, "getComputedStyle(document.querySelector('#aSigD [data-dk]')).color"), "rgb(232, 234, 237)");
  EXPECT_EQ(page(*wd, "getComputedStyle(document.querySelector('#aSigL [data-lt]')).color"), "rgb(22, 24, 29)");
  EXPECT_EQ(page(*wd, "getComputedStyle(document.querySelector('#aSigL [data-dk]')).color"), "rgb(0, 0, 0)");
  (void)wd->execute("document.getElementById('aSigD').scrollIntoView({block: 'center'});");
  testing::shots_at_widths(*wd, "account-signature-light");
  // Plain text keeps its line breaks and shows markup-like text as text.
  (void)wd->execute(
      "const t = document.getElementById('aSig'); t.value = 'a < b\\nc';"
      " t.dispatchEvent(new Event('input', {bubbles: true}));");
  EXPECT_EQ(page(*wd, "document.getElementById('aSigL').innerHTML"), "a &lt; b<br>c");

  // The removal question names the account as text.
  click(*wd, "#aDel");
  ASSERT_TRUE(wait_page(*wd, "!document.getElementById('m-ask').hidden"));
  EXPECT_EQ(text_of(*wd, "#askT"), "Remove " + kMarkupName + "?");
  click(*wd, "#askNo");
  EXPECT_EQ(page(*wd, "window.__ran === undefined"), true);
  EXPECT_EQ(page(*wd, "document.querySelectorAll('img[onerror]').length"), 0);
}

TEST_F(OutsideText, FailedPreferenceAutostartAndStorageCommandsAreToasted) {
  // The start-at-log-in folder cannot be made: a file stands in its place.
  testing::write_file(home.dir / "config/autostart", "not a folder");
  open_tab(*wd, "notifications");
  (void)wd->execute("document.getElementById('toastMsg').textContent = '';");
  click(*wd, "#setview [data-auto=true]");
  EXPECT_TRUE(wait_page(*wd, "document.getElementById('toastMsg').textContent !== ''"));
  EXPECT_NE(text_of(*wd, "#toastMsg"), "Tovrel starts when you log in.");
  EXPECT_EQ(page(*wd, "document.querySelector('#setview [data-auto=false]').classList.contains('on')"), true);
  EXPECT_EQ(invoke(*wd, "get_autostart").value, false);

  // Another program holds the store's write lock longer than the program waits for it.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((home.data_dir() / "mail.db").c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  open_tab(*wd, "mail");
  (void)wd->execute("document.getElementById('toastMsg').textContent = '';");
  click(*wd, "#setview [data-pref=images][data-val=always]");
  EXPECT_TRUE(wait_page(*wd, "document.getElementById('toastMsg').textContent !== ''", 20s));
  EXPECT_NE(text_of(*wd, "#toastMsg").get<std::string>().find("locked"), std::string::npos)
      << text_of(*wd, "#toastMsg");
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  EXPECT_NE(prefs(*wd)["images"], "always");

  // The storage figures cannot be counted while the messages table is away.
  click(*wd, "#setview [data-setback]");
  ASSERT_EQ(sqlite3_exec(other, "ALTER TABLE messages RENAME TO messages_away", nullptr, nullptr, nullptr), SQLITE_OK);
  (void)wd->execute("document.getElementById('toastMsg').textContent = '';");
  open_tab(*wd, "storage");
  EXPECT_TRUE(wait_page(*wd, "document.getElementById('toastMsg').textContent.includes('messages')"))
      << text_of(*wd, "#toastMsg");
  EXPECT_EQ(sqlite3_exec(other, "ALTER TABLE messages_away RENAME TO messages", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
}

}  // namespace
}  // namespace tovrel
