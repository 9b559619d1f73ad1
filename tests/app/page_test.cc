// The web interface's side of the real program: the program is started by WebKitWebDriver
// with --automation, and the tests call the back end through the page's bridge exactly as
// the interface does, on the test's own X display and session bus, with a temporary home.
// Links leave through a recording handler installed in that home, never a real browser.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>

#include "harness/page_suite.h"
#include "harness/program_page.h"
#include "harness/temp_dir.h"
#include "harness/webdriver.h"

namespace tovrel {
namespace {

using nlohmann::json;
using testing::await_in_page;
using testing::Home;
using testing::invoke;
using testing::invoke_js;
using testing::Outcome;
using testing::read_file;
using testing::start_program;
using testing::TempDir;
using testing::wait_until;
using testing::WebDriver;
using testing::write_file;
using namespace std::chrono_literals;

json defaults_with(json prefs) {
  const json defaults{{"keep", "all"}, {"stats", true}, {"tray", true}};
  for (const auto& [k, v] : defaults.items())
    if (!prefs.contains(k)) prefs[k] = v;
  return prefs;
}

// A new installation's page marks the running version's notes seen once it has started, and
// saves its preferences whole to do so; tests of the stored preferences wait for that write.
json settled_prefs(WebDriver& wd) {
  json prefs;
  wait_until(
      [&] {
        prefs = invoke(wd, "get_prefs").value;
        return prefs.is_object() && prefs.contains("seenVersion");
      },
      10s);
  return prefs;
}

// ---- a fresh program and store per test ----

class FreshProgram : public ::testing::Test {
 protected:
  Home home;
  std::unique_ptr<WebDriver> wd;
  void SetUp() override {
    std::string why;
    wd = start_program(home, why);
    ASSERT_TRUE(wd) << why;
    settled_prefs(*wd);
  }
};

TEST_F(FreshProgram, AnswersTheBridgeAndStoreCommandsOnAnEmptyStore) {
  EXPECT_EQ(await_in_page(*wd, "window.tovrel.version()").value, "0.1.33");

  Outcome prefs = invoke(*wd, "get_prefs");
  ASSERT_TRUE(prefs.ok) << prefs;
  const json wanted{{"keep", "all"}, {"stats", true}, {"tray", true}, {"seenVersion", "0.1.33"}};
  for (const auto& [key, value] : wanted.items()) EXPECT_EQ(prefs.value[key], value) << key;

  const json empty_status{{"accounts", json::array()}, {"pendingOps", 0}, {"outbox", 0}};
  // Keys a command does not read are ignored.
  for (const json& args : {json::object(), json{{"acc", 3}, {"junk", {1, 2}}}}) {
    Outcome status = invoke(*wd, "get_status", args);
    ASSERT_TRUE(status.ok) << status;
    EXPECT_EQ(status.value, empty_status) << args;
  }
  EXPECT_EQ(await_in_page(*wd, "window.tovrel.invoke('get_status').then(Object.keys)").value,
            json::array({"accounts", "pendingOps", "outbox"}));

  Outcome storage = invoke(*wd, "storage_info");
  ASSERT_TRUE(storage.ok) << storage;
  ASSERT_TRUE(storage.value["bytes"].is_number_integer()) << storage;
  EXPECT_GT(storage.value["bytes"].get<std::int64_t>(), 0);
  EXPECT_EQ(storage.value["messages"], 0);

  Outcome accounts = invoke(*wd, "get_accounts");
  ASSERT_TRUE(accounts.ok) << accounts;
  EXPECT_EQ(accounts.value, json::array());

  const auto file = home.dir / "notes.txt";
  write_file(file, "twelve bytes");
  std::filesystem::create_directories(home.dir / "folder");
  Outcome files =
      invoke(*wd, "file_info",
             {{"paths", {(home.dir / "folder").string(), file.string(), (home.dir / "missing.txt").string()}}});
  ASSERT_TRUE(files.ok) << files;
  EXPECT_EQ(files.value, json::array({{{"path", file.string()}, {"name", "notes.txt"}, {"size", 12}}}));
  EXPECT_EQ(invoke(*wd, "file_info", {{"paths", json::array()}}).value, json::array());
}

TEST_F(FreshProgram, SetPrefsReplacesTheStoredObjectAndItOutlivesARestart) {
  Outcome set = invoke(*wd, "set_prefs", {{"prefs", {{"theme", "dark"}, {"tray", false}}}});
  ASSERT_TRUE(set.ok) << set;
  EXPECT_EQ(set.value, nullptr);
  const json expected{{"theme", "dark"}, {"tray", false}, {"stats", true}, {"keep", "all"}};
  EXPECT_EQ(invoke(*wd, "get_prefs").value, expected);

  // Keys not sent again are gone. (The version stays seen, so the next start writes nothing.)
  ASSERT_TRUE(invoke(*wd, "set_prefs", {{"prefs", {{"density", "compact"}, {"seenVersion", "0.1.33"}}}}).ok);
  EXPECT_EQ(invoke(*wd, "get_prefs").value, defaults_with({{"density", "compact"}, {"seenVersion", "0.1.33"}}));

  wd.reset();
  std::string why;
  wd = start_program(home, why);
  ASSERT_TRUE(wd) << why;
  EXPECT_EQ(invoke(*wd, "get_prefs").value, defaults_with({{"density", "compact"}, {"seenVersion", "0.1.33"}}));
}

// Without --automation the program cannot be driven: the driver gets no session, where a
// program with the flag answers within a second or two.
TEST(Automation, IsOffWithoutItsFlag) {
  Home home;
  testing::WebDriverOptions options;
  options.binary = TOVREL_BINARY;
  options.args = {};
  options.session_timeout = std::chrono::seconds(20);
  options.env = testing::program_environment(home.dir.path());
  options.log = home.dir / "output.txt";
  auto wd = WebDriver::start(options);
  EXPECT_FALSE(wd) << "a session without the flag";
}

// ---- one program for the rest: starting it takes a second or two ----

class Page : public testing::PageSuite<Page> {
 protected:
  static void SetUpTestSuite() {
    if (start({.window = std::nullopt})) settled_prefs(*wd);
  }

  // Waits until the recording handler has `count` more links than `before`; the new ones.
  static std::vector<std::string> links_after(std::size_t before, std::size_t count) {
    wait_until([&] { return home->opened_links().size() >= before + count; });
    auto all = home->opened_links();
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size())), all.end()};
  }
};

TEST_F(Page, RefusedCallsAnswerTheirTextsAndChangeNothing) {
  const json stored{{"theme", "light"}, {"undo", 10}, {"marker", "before the refused calls"}};
  ASSERT_TRUE(invoke(*wd, "set_prefs", {{"prefs", stored}}).ok);
  const json prefs = defaults_with(stored);
  ASSERT_EQ(invoke(*wd, "get_prefs").value, prefs);
  const std::size_t links_before = home->opened_links().size();

  struct Case {
    std::string command;
    std::string args;  // JavaScript
    std::string text;
    bool whole_text;  // false: `text` only begins the rejection
  };
  const Case cases[] = {
      {"Act", "{}", "Command Act not found", true},
      {"get_status ", "{}", "Command get_status  not found", true},
      {"", "{}", "Command  not found", true},
      {"set_prefs", "{}", "invalid args `prefs` for command `set_prefs`: command set_prefs missing required key prefs",
       true},
      {"set_prefs", "{Prefs: {theme: 'dark'}}",
       "invalid args `prefs` for command `set_prefs`: command set_prefs missing required key prefs", true},
      {"file_info", "{paths: 'x'}", "invalid args `paths` for command `file_info`: ", false},
      {"file_info", "{}", "invalid args `paths` for command `file_info`: command file_info missing required key paths",
       true},
      {"file_info", "{paths: ['/etc/hostname', 7]}", "invalid args `paths` for command `file_info`: ", false},
      {"allow_images", "{email: null}", "invalid args `email` for command `allow_images`: ", false},
      {"set_autostart", "{on: 'yes'}", "invalid args `on` for command `set_autostart`: ", false},
      {"open_url", "{url: 'file:///etc/passwd'}", "Only web links can be opened", true},
      {"open_url", "{url: 'mailto:a@example.org'}", "Only web links can be opened", true},
      {"open_url", "{url: ' https://example.org'}", "Only web links can be opened", true},
      {"open_url", "{url: 'javascript:alert(1)'}", "Only web links can be opened", true},
      {"open_url", "{}", "invalid args `url` for command `open_url`: command open_url missing required key url", true},
      // Larger than any call may carry: refused before the dispatcher sees it.
      {"set_prefs", "{prefs: {theme: 'x'.repeat(65 * 1024 * 1024 + 1)}}", "too large", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args.substr(0, 80));
    Outcome o = invoke_js(*wd, c.command, c.args);
    ASSERT_FALSE(o.ok) << o;
    if (c.whole_text) {
      EXPECT_EQ(o.error, c.text);
    } else if (c.text == "too large") {
      EXPECT_NE(o.error.find(c.text), std::string::npos) << o;
    } else {
      EXPECT_TRUE(o.error.starts_with(c.text) && o.error.size() > c.text.size()) << o;
    }
    EXPECT_EQ(invoke(*wd, "get_prefs").value, prefs);
  }
  EXPECT_FALSE(std::filesystem::exists(home->dir / "config/autostart"));
  EXPECT_EQ(home->opened_links().size(), links_before);
}

TEST_F(Page, OpensWebLinksWithTheDesktopsHandlerAsGiven) {
  for (const std::string url : {"HTTPS://Example.org/x", "http://example.org/a?b=c&d=%20e#f"}) {
    const std::size_t before = home->opened_links().size();
    Outcome o = invoke(*wd, "open_url", {{"url", url}});
    ASSERT_TRUE(o.ok) << o;
    EXPECT_EQ(o.value, nullptr);
    EXPECT_EQ(links_after(before, 1), std::vector<std::string>{url});
  }
}

TEST_F(Page, StaysOnItsOwnOriginAndOnlyAClickedLinkLeavesForTheHandler) {
  const std::size_t before = home->opened_links().size();
  // Navigations started by script, none of them a user's click on a link.
  const char* scripted[] = {
      "location.href = 'https://example.org/scripted'",
      "location.assign('http://example.org/assigned')",
      "window.open('https://example.org/window')",
      "(() => { const f = document.createElement('form'); f.action = 'https://example.org/form';"
      " document.body.appendChild(f); f.submit(); })()",
      "location.href = 'file:///etc/passwd'",
      "location.href = 'tovrel://other/index.html'",
      "(() => { const a = document.createElement('a'); a.href = 'https://example.org/scripted-click';"
      " document.body.appendChild(a); a.click(); })()",
  };
  for (const char* script : scripted) {
    SCOPED_TRACE(script);
    // Give the navigation a moment to be decided before looking.
    Outcome o = await_in_page(
        *wd, std::string("(") + script + ", new Promise((r) => setTimeout(() => r(location.href), 300)))");
    EXPECT_TRUE(o.ok) << o;
    auto url = wd->current_url();
    ASSERT_TRUE(url) << describe(url.error());
    EXPECT_TRUE(url->starts_with("tovrel://app/")) << *url;
    Outcome status = invoke(*wd, "get_status");
    EXPECT_TRUE(status.ok) << status;
  }

  // An empty document in place of the page is the one navigation no decision sees; the view
  // then loads the page again, with its bridge.
  ASSERT_TRUE(wd->execute("setTimeout(() => { location.href = 'about:blank'; }, 0);"));
  EXPECT_TRUE(testing::wait_until(
      [&] { return wd->current_url().value_or("").starts_with("tovrel://app/") && invoke(*wd, "get_status").ok; }));

  // A click on a link, in the page and for a new window, opens it outside; the page stays.
  for (const std::string target : {"_self", "_blank"}) {
    SCOPED_TRACE(target);
    const std::string link = "https://example.org/clicked/" + target;
    const std::size_t now = home->opened_links().size();
    // Above the interface, which fills the window.
    ASSERT_TRUE(
        wd->execute("const a = document.createElement('a'); a.id = 'link' + arguments[1];"
                    " a.href = arguments[0]; a.target = arguments[1]; a.textContent = 'a link to click';"
                    " a.style.cssText = 'position:fixed;left:0;top:0;z-index:5000;background:#fff';"
                    " document.body.prepend(a);",
                    json::array({link, target})));
    auto element = wd->find_element("#link" + target);
    ASSERT_TRUE(element) << describe(element.error());
    ASSERT_TRUE(wd->click(*element));
    EXPECT_EQ(links_after(now, 1), std::vector<std::string>{link});
    EXPECT_TRUE(wd->current_url().value_or("").starts_with("tovrel://app/"));
    EXPECT_TRUE(invoke(*wd, "get_status").ok);
    ASSERT_TRUE(wd->execute("document.getElementById('link' + arguments[0]).remove();", json::array({target})));
  }
  // The scripted navigations came first, so anything they handed out would be listed first.
  EXPECT_EQ(links_after(before, 2),
            (std::vector<std::string>{"https://example.org/clicked/_self", "https://example.org/clicked/_blank"}));
}

TEST_F(Page, ContentSecurityBlocksScriptsAndConnectionsButNotStyles) {
  Outcome inline_script = await_in_page(*wd, R"js(new Promise((resolve) => {
    document.addEventListener("securitypolicyviolation",
      (e) => resolve({ directive: e.violatedDirective, blocked: e.blockedURI, ran: window.__ran === undefined ? null : window.__ran }),
      { once: true });
    const s = document.createElement("script");
    s.textContent = "window.__ran = true;";
    document.head.appendChild(s);
  }))js");
  ASSERT_TRUE(inline_script.ok) << inline_script;
  EXPECT_EQ(inline_script.value, (json{{"directive", "script-src-elem"}, {"blocked", "inline"}, {"ran", nullptr}}));
  EXPECT_EQ(wd->execute("return window.__ran === undefined;").value_or(false), true);

  Outcome evaluated = await_in_page(*wd, "new Promise((r) => { try { r(eval('1 + 1')); } catch (e) { r(e.name); } })");
  EXPECT_EQ(evaluated.value, "EvalError");

  // The driver's own port is a live server on loopback: the policy must refuse it all the same.
  const std::string live = "http://127.0.0.1:" + std::to_string(wd->port()) + "/status";
  for (const std::string url : {std::string("https://example.org/"), live}) {
    Outcome fetched = await_in_page(*wd, "fetch(arguments[0]).then((r) => 'answered ' + r.status)", json::array({url}));
    EXPECT_FALSE(fetched.ok) << url << ": " << fetched;
    Outcome xhr = await_in_page(*wd, R"js(new Promise((resolve) => {
      const x = new XMLHttpRequest();
      x.onload = () => resolve("loaded");
      x.onerror = () => resolve("error");
      try { x.open("GET", arguments[0]); x.send(); } catch (e) { resolve("threw"); }
    }))js",
                                json::array({url}));
    EXPECT_NE(xhr.value, "loaded") << url;
  }

  Outcome styled = await_in_page(*wd, R"js(new Promise((resolve) => {
    const d = document.createElement("div");
    d.setAttribute("style", "color: rgb(1, 2, 3); width: 123px");
    document.body.appendChild(d);
    const cs = getComputedStyle(d);
    resolve([cs.color, cs.width]);
  }))js");
  EXPECT_EQ(styled.value, json::array({"rgb(1, 2, 3)", "123px"}));
}

TEST_F(Page, OtherFramesCannotReachTheCommands) {
  const json stored{{"theme", "light"}, {"marker", "before the frames"}};
  ASSERT_TRUE(invoke(*wd, "set_prefs", {{"prefs", stored}}).ok);

  // What a frame tries: read and replace the preferences through the page's message handler
  // with a guessed token, and reach the top page's bridge object. The outcome is posted to
  // the top page.
  const std::string attempt = R"js((tag) => {
    const report = (r) => parent.postMessage(Object.assign({ tag }, r), "*");
    let bridge;
    try { bridge = typeof parent.tovrel; } catch (e) { bridge = "blocked"; }
    let channel;
    try { channel = window.webkit.messageHandlers.tovrel; } catch (e) { channel = null; }
    if (!channel) { report({ bridge, unreachable: true }); return; }
    const call = (cmd, args) => channel.postMessage({ cmd, args: JSON.stringify(args), token: "guess" })
      .then((text) => ({ answer: JSON.parse(text) }), (e) => ({ rejected: String(e) }));
    Promise.all([call("get_prefs", {}), call("set_prefs", { prefs: { theme: "dark" } })])
      .then(([read, write]) => report({ bridge, read, write }));
  })js";

  ASSERT_TRUE(
      wd->execute("window.__reports = []; window.addEventListener('message', (e) => window.__reports.push(e.data));"));
  struct Frame {
    std::string name;
    std::string setup;  // JavaScript that sets up `f`, an iframe
  };
  const std::string own_script = "<script>(" + attempt + ")('inline')</script>";
  const Frame frames[] = {
      {"data", "f.src = 'data:text/html,' + encodeURIComponent(arguments[0]);"},
      {"sandboxed", "f.sandbox = 'allow-scripts'; f.srcdoc = arguments[0];"},
  };
  for (const Frame& frame : frames) {
    SCOPED_TRACE(frame.name);
    Outcome loaded = await_in_page(
        *wd,
        "new Promise((resolve) => { const f = document.createElement('iframe'); f.id = 'frame-" + frame.name +
            "'; f.onload = () => resolve(true); " + frame.setup + " document.body.appendChild(f); })",
        json::array({own_script}));
    ASSERT_TRUE(loaded.ok) << loaded;
    // The frame's own inline script is held back by the page's policy (its report, if it ran,
    // is checked below with the rest); the driver's script runs in the frame regardless.
    auto element = wd->find_element("#frame-" + frame.name);
    ASSERT_TRUE(element) << describe(element.error());
    ASSERT_TRUE(wd->switch_to_frame(*element));
    auto ran =
        wd->execute("(" + attempt + ")(arguments[0]); return location.href.slice(0, 12);", json::array({frame.name}));
    ASSERT_TRUE(wd->switch_to_top());
    ASSERT_TRUE(ran) << describe(ran.error());
  }
  // The top frame itself, without the bridge's token.
  ASSERT_TRUE(wd->execute("(" + attempt + ")('top');"));

  json reports;
  ASSERT_TRUE(wait_until([&] {
    reports = wd->execute("return window.__reports;").value_or(json::array());
    std::set<std::string> tags;
    for (const json& r : reports) tags.insert(r.value("tag", ""));
    return tags.contains("data") && tags.contains("sandboxed") && tags.contains("top");
  })) << reports;
  for (const json& r : reports) {
    SCOPED_TRACE(r.dump());
    if (r.value("unreachable", false)) continue;
    EXPECT_EQ(r["read"], (json{{"answer", {{"err", "Command get_prefs not allowed by ACL"}}}}));
    EXPECT_EQ(r["write"], (json{{"answer", {{"err", "Command set_prefs not allowed by ACL"}}}}));
    if (r["tag"] != "top") EXPECT_EQ(r["bridge"], "blocked");
  }
  EXPECT_EQ(reports.dump().find("\"keep\""), std::string::npos);
  EXPECT_EQ(invoke(*wd, "get_prefs").value, defaults_with(stored));
}

}  // namespace
}  // namespace tovrel
