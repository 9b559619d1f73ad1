// The reader and the conversation actions in the real program, driven through WebKitWebDriver:
// mail delivered to a private Dovecot and synced by the program itself. Hostile mail (scripts,
// event attributes, dangerous links in every spelling, forms, refreshes, frames, SVG, every
// way of naming a remote picture, font or style sheet) stays inert in the designed, simple and
// text forms and when quoted: a marker its scripts would set stays unset, and a loopback HTTP
// server of the test hears nothing until "Show images", and then only picture requests. The
// actions run from the toolbar, a menu, the context menu and the bulk bar; Undo brings the
// rows back, and an `act` that fails (the store held locked by the test) restores them.
#include <gtest/gtest.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <mutex>
#include <thread>

#include "db/accounts.h"
#include "db/connection.h"
#include "db/migrations.h"
#include "harness/dovecot.h"
#include "harness/dovecot_account.h"
#include "harness/page_suite.h"
#include "harness/program_page.h"
#include "harness/webdriver.h"
#include "platform/secrets.h"

namespace tovrel {
namespace {

using nlohmann::json;
using testing::wait_until;
using testing::WebDriver;
using namespace std::chrono_literals;

// ---- the loopback server that counts what the page asks of the outside ----

class Outside {
 public:
  Outside() {
    server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mutex_);
        paths_.push_back(req.path);
      }
      // A 1x1 transparent GIF for everything: a picture request must be able to succeed.
      static const std::string gif(
          "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00\x00\x00\x00,"
          "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
          43);
      res.set_content(gif, "image/gif");
      return httplib::Server::HandlerResponse::Handled;
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  ~Outside() {
    server_.stop();
    thread_.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<std::string> paths() {
    std::lock_guard lock(mutex_);
    return paths_;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> paths_;
};

// ---- the hostile corpus ----

// Every address names the loopback server ({P}); pictures are the paths that begin with /img-.
std::string with_server(std::string text, const std::string& p) {
  const std::string port = p.substr(p.rfind(':') + 1);
  for (auto [key, value] : {std::pair<std::string, std::string>{"{P}", p}, {"{PORT}", port}}) {
    for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
      text.replace(at, key.size(), value);
  }
  return text;
}

std::string hostile_html(const std::string& p) {
  return with_server(R"~(<html><head>
<meta http-equiv="refresh" content="0;url={P}/nav-refresh">
<base href="{P}/nav-base/">
<link rel="stylesheet" href="{P}/css-link.css">
<link rel="prefetch" href="{P}/prefetch">
<link rel="dns-prefetch" href="//127.0.0.1:1">
<style>@import url("{P}/css-import.css");
body { background-image: url("{P}/img-body.png"); }
@font-face { font-family: X; src: url("{P}/font-x.woff"); }
.f { font-family: X; }</style>
<script>window.__tovrelRan = "script";</script>
</head><body onload="window.__tovrelRan='onload'">
<table bgcolor="#ffeecc" background="{P}/img-tablebg.png"><tr><td style="color:#c0392b">Red text</td><td>two</td></tr>
<tr><td>three</td><td>four</td></tr></table>
<p>Hello from a designed letter.</p>
<img src="{P}/img-plain.png" onerror="window.__tovrelRan='onerror'" alt="plain">
<img src="ht
tp://127.0.0.1:{PORT}/img-newline.png" alt="newline">
<img srcset="{P}/img-srcset.png 1x" alt="srcset">
<picture><source srcset="{P}/img-source.png"><img src="data:image/gif;base64,R0lGODlhAQABAAAAACw=" alt="pic"></picture>
<video poster="{P}/img-poster.png" src="{P}/media-video.mp4"></video>
<object data="{P}/object-data"></object>
<embed src="{P}/embed-src">
<iframe srcdoc="<script>parent.__tovrelRan='srcdoc'</script>"></iframe>
<iframe src="{P}/frame-src"></iframe>
<svg width="20" height="20"><script>window.__tovrelRan='svg'</script>
<a xlink:href="javascript:window.__tovrelRan='xlink'"><text y="10">x</text></a>
<image xlink:href="{P}/img-svgimage.png" width="5" height="5"/></svg>
<a class="hostile" href="javascript:window.__tovrelRan='js'">one</a>
<a class="hostile" href="java&#9;script:window.__tovrelRan='tab'">two</a>
<a class="hostile" href="JaVa&#10;ScRiPt:window.__tovrelRan='nl'">three</a>
<a class="hostile" href="&#x6A;avascript&colon;window.__tovrelRan='ent'">four</a>
<a class="hostile" href="&#1;javascript:window.__tovrelRan='ctl'">five</a>
<a class="hostile" href="data:text/html,&lt;script&gt;parent.__tovrelRan='data'&lt;/script&gt;">six</a>
<a class="hostile" href="vbscript:msgbox">seven</a>
<a href="https://example.org/fine">a fine link</a>
<form action="{P}/form-action"><button formaction="javascript:window.__tovrelRan='formaction'">go</button>
<input type="image" src="{P}/img-input.png"></form>
<div style="background-image:image-set('{P}/img-imageset.png' 1x)">image-set</div>
<div style="--u:url({P}/img-var.png);background-image:var(--u)">variable</div>
<div style="background-image:u\72l({P}/img-escape.png)">escape</div>
<div style="position:fixed;top:0;left:0;z-index:99">pinned over the page</div>
<div class="f">font</div>
<ul style="list-style-image:url({P}/img-list.png)"><li>item</li></ul>
<div onclick="window.__tovrelRan='onclick'" onmouseover="window.__tovrelRan='over'">hover me</div>
</body></html>)~",
                     p);
}

std::string mail(const std::string& message_id, const std::string& subject, const std::string& type,
                 const std::string& body, const std::string& from = "Mallory <mallory@evil.example>") {
  return "From: " + from + "\r\nTo: alice@example.org\r\nSubject: " + subject + "\r\nMessage-ID: <" + message_id +
         ">\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\nMIME-Version: 1.0\r\nContent-Type: " + type +
         "; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + body + "\r\n";
}

// A person's prose in HTML, with the same attacks but no layout of its own: the simple form.
std::string simple_html(const std::string& p) {
  return with_server(R"~(<div>Hi Alice,<br><br>see <a href="javascript:window.__tovrelRan='simple'">this</a> and
<a href="java&#9;script:window.__tovrelRan='simple-tab'">that</a> and <a href="https://example.org/ok">the page</a>.</div>
<div onmouseover="window.__tovrelRan='simple-over'" style="background:url({P}/simple-bg.png)">Kind regards</div>
<img src="{P}/simple-img.png" onerror="window.__tovrelRan='simple-img'">
<script>window.__tovrelRan='simple-script'</script><iframe src="{P}/simple-frame"></iframe>)~",
                     p);
}

// ---- the page ----

json page(WebDriver& wd, const std::string& expression, json args = json::array()) {
  auto r = wd.execute("return (" + expression + ");", std::move(args));
  return r ? *r : json("webdriver: " + testing::describe(r.error()));
}

bool wait_page(WebDriver& wd, const std::string& expression, std::chrono::milliseconds timeout = 20s) {
  return wait_until([&] { return page(wd, expression) == true; }, timeout);
}

std::pair<int, int> centre(WebDriver& wd, const std::string& css) {
  json r = page(wd,
                "(() => { const e = document.querySelector(arguments[0]); if (!e) return [-1, -1];"
                " const b = e.getBoundingClientRect(); return [Math.round(b.left + b.width / 2), Math.round(b.top + "
                "b.height / 2)]; })()",
                json::array({css}));
  return {r[0].get<int>(), r[1].get<int>()};
}

// What the reader and the list show, for a failure's message.
std::string shown(WebDriver& wd) {
  return page(wd,
              "document.getElementById('reader').innerHTML.replace(/<svg[\\s\\S]*?<\\/svg>/g, '').slice(-2500)"
              " + '\\nrows: ' + [...document.querySelectorAll('#rows .row .subj')].map(s => s.textContent).join(', ')"
              " + '\\ntoast: ' + document.getElementById('toastMsg').textContent")
      .dump();
}

// Clicks the centre of the first element matching `css` once it is drawn; the reader may draw
// itself again between the look and the click (a sync that settles), so the look is repeated.
void click(WebDriver& wd, const std::string& css) {
  std::pair<int, int> at{-1, -1};
  const bool found = wait_until(
      [&] {
        at = centre(wd, css);
        return at.first >= 0;
      },
      10s);
  ASSERT_TRUE(found) << css << "\n" << shown(wd);
  auto r = wd.click_at(at.first, at.second);
  ASSERT_TRUE(r) << css << " at " << at.first << "," << at.second << ": " << testing::describe(r.error()) << "\n"
                 << shown(wd);
}

std::string row_css(const std::string& subject) {
  return "[...document.querySelectorAll('#rows .row')].find(r => r.querySelector('.subj').textContent === " +
         json(subject).dump() + ")";
}

// A right click at the centre of the list row with that subject, through a contextmenu event
// on what lies there. The row is looked up in the same script, so a redraw of the list between
// finding it and clicking cannot lose it.
void right_click_row(WebDriver& wd, const std::string& subject) {
  json r;
  const bool ok = wait_until(
      [&] {
        r = page(wd, "(() => { const row = " + row_css(subject) +
                         "; if (!row) return 'no row';"
                         " row.scrollIntoView({block: 'nearest'}); const b = row.getBoundingClientRect();"
                         " const x = Math.round(b.left + b.width / 2), y = Math.round(b.top + b.height / 2);"
                         " const e = document.elementFromPoint(x, y); if (!e) return 'nothing at the row';"
                         " e.dispatchEvent(new MouseEvent('contextmenu', {bubbles: true, cancelable: true, clientX: x,"
                         " clientY: y, button: 2})); return true; })()");
        return r == true;
      },
      10s);
  ASSERT_TRUE(ok) << r;
}

json row_subjects(WebDriver& wd) {
  return page(wd, "[...document.querySelectorAll('#rows .row .subj')].map(s => s.textContent)");
}
std::string toast_text(WebDriver& wd) {
  json t = page(wd, "document.getElementById('toast').hidden ? '' : document.getElementById('toastMsg').textContent");
  return t.is_string() ? t.get<std::string>() : "";
}
// Waits until no toast shows, so that the next one read is the next action's.
bool wait_no_toast(WebDriver& wd) { return wait_page(wd, "document.getElementById('toast').hidden", 15s); }
bool wait_toast(WebDriver& wd, const std::string& text) {
  return wait_until([&] { return toast_text(wd) == text; }, 20s);
}
// Marks the row of `subject` with data-t so that CSS selectors can name it.
std::string tag_row(WebDriver& wd, const std::string& subject, const std::string& tag) {
  page(wd,
       "(() => { const r = " + row_css(subject) + "; if (r) r.dataset.t = " + json(tag).dump() + "; return !!r; })()");
  return "#rows .row[data-t=\"" + tag + "\"]";
}
// Moves the pointer onto the row of `subject` so that its hover buttons show, then clicks
// `inner` in it. A redraw of the list (after the last tick) drops the tag, so the row is
// tagged and looked up afresh until the button is there.
void hover_click(WebDriver& wd, const std::string& subject, const std::string& inner) {
  std::pair<int, int> at{-1, -1};
  ASSERT_TRUE(wait_until(
      [&] {
        const std::string row = tag_row(wd, subject, "h");
        const auto [x, y] = centre(wd, row);
        if (x < 0 || !wd.hover(x, y)) return false;
        const std::string css = row + " " + inner;
        const bool shown_now = page(wd, "(() => { const e = document.querySelector(" + json(css).dump() +
                                            "); return !!e && e.getBoundingClientRect().width > 0; })()") == true;
        if (shown_now) at = centre(wd, css);
        return shown_now && at.first >= 0;
      },
      10s))
      << subject << " " << inner << "\n"
      << shown(wd);
  auto r = wd.click_at(at.first, at.second);
  ASSERT_TRUE(r) << subject << ": " << testing::describe(r.error());
}

// Opens the row of `subject`. The list may draw itself again between the look and the click
// (a sync that settles), which drops the tag, so the row is tagged afresh at each look.
void open_row(WebDriver& wd, const std::string& subject) {
  std::pair<int, int> at{-1, -1};
  ASSERT_TRUE(wait_until(
      [&] {
        at = centre(wd, tag_row(wd, subject, "open") + " .subj");
        return at.first >= 0;
      },
      10s))
      << subject << "\n"
      << shown(wd);
  auto r = wd.click_at(at.first, at.second);
  ASSERT_TRUE(r) << subject << ": " << testing::describe(r.error());
  ASSERT_TRUE(wait_page(wd, "(document.querySelector('#reader .rsubj') || {}).textContent === " + json(subject).dump()))
      << subject;
}

// The markers the hostile mail's scripts would set, in the page and in every frame.
json markers(WebDriver& wd) {
  return page(wd,
              "[window.__tovrelRan || null, ...[...document.querySelectorAll('iframe')].map(f => {"
              " try { return f.contentWindow.__tovrelRan || null; } catch (e) { return null; } })].filter(Boolean)");
}

// ---- the fixture: Dovecot, the account, the program ----

class Reader : public testing::PageSuite<Reader> {
 protected:
  static inline testing::Dovecot* dovecot = nullptr;
  static inline Outside* outside = nullptr;

  static void SetUpTestSuite() {
    outside = new Outside();
    dovecot = new testing::Dovecot();
    dovecot->add_user("alice", "secret");
    const std::string p = outside->base();
    dovecot->deliver("alice", "INBOX", mail("designed@evil.example", "Designed hostile", "text/html", hostile_html(p)));
    dovecot->deliver("alice", "INBOX", mail("simple@evil.example", "Simple hostile", "text/html", simple_html(p)));
    dovecot->deliver("alice", "INBOX",
                     mail("text@evil.example", "Text hostile", "text/plain",
                          "Plain <script>window.__tovrelRan='text'</script> text with javascript:alert(1) and " + p +
                              "/text-link.\n"));
    for (const char* s : {"Alpha", "Bravo", "Charlie", "Delta", "Echo"})
      dovecot->deliver("alice", "INBOX",
                       mail(std::string(s) + "@friends.example", s, "text/plain", std::string("About ") + s + ".\n",
                            "Kim <kim@friends.example>"));
    std::filesystem::create_directories(make_home().data_dir());
    {
      auto conn = db::Connection::open(home->data_dir() / "mail.db", db::Connection::OpenMode::kReadWriteCreate);
      // Archive and Junk folders named, so that Done and "Mark as spam" have somewhere to go.
      if (!conn || !db::prepare_schema(*conn) || !testing::add_dovecot_account(*conn, *dovecot, "Work", "Archive") ||
          !db::save_special_folders(*conn, 1, "Archive", "Junk", "", "")) {
        fail_start("the account was not stored");
        return;
      }
    }
    if (!platform::store_secret(1, "secret")) {
      fail_start("the password was not stored");
      return;
    }
    start({.env = {{"SSL_CERT_FILE", dovecot->ca_file().string()}},
           .ready = "document.querySelectorAll('#rows .row').length >= 8",
           .ready_within = 60s,
           .window = std::pair{1400, 900}});
  }
  static void TearDownTestSuite() {
    end_suite();
    delete dovecot;
    delete outside;
    dovecot = nullptr;
    outside = nullptr;
  }
};

// Only the pictures of the designed mail may be fetched, and only once "Show images" was pressed.
TEST_F(Reader, HostileMailStaysInertInEveryFormUntilImagesAreShown) {
  open_row(*wd, "Designed hostile");
  ASSERT_TRUE(wait_page(*wd, "!!document.querySelector('#reader iframe.mframe.shown')")) << "the frame was not fitted";
  open_row(*wd, "Simple hostile");
  EXPECT_EQ(page(*wd, "!!document.querySelector('#reader .mb .hb')"), true);
  EXPECT_EQ(page(*wd, "[...document.querySelectorAll('#reader .mb a[href]')].map(a => a.getAttribute('href'))"),
            json::array({"https://example.org/ok"}));
  EXPECT_EQ(
      page(*wd, "document.querySelectorAll('#reader .mb [style], #reader .mb [onmouseover], #reader .mb img').length"),
      0);
  open_row(*wd, "Text hostile");
  EXPECT_EQ(page(*wd, "[...document.querySelectorAll('#reader .mb a')].map(a => a.getAttribute('href'))"),
            json::array({outside->base() + "/text-link"}));
  EXPECT_EQ(page(*wd, "document.querySelector('#reader .mb').textContent.includes('<script>')"), true);

  // The same HTML quoted into a reply: the page's cleaner, run in the page, its output put into
  // the page's own DOM as the composer's body does.
  const std::string probe = testing::read_file(TOVREL_QUOTE_PROBE);
  ASSERT_FALSE(probe.empty());
  auto quoted = wd->execute(probe +
                                "\nconst out = __quoteProbe(arguments[0]);"
                                " const box = document.createElement('div'); box.id = 'quoteBox'; box.innerHTML = out;"
                                " document.body.appendChild(box); return out;",
                            json::array({hostile_html(outside->base())}));
  ASSERT_TRUE(quoted) << testing::describe(quoted.error());
  EXPECT_EQ(page(*wd, "[...document.querySelectorAll('#quoteBox a')].map(a => a.getAttribute('href'))"),
            json::array({nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "https://example.org/fine"}));
  EXPECT_EQ(page(*wd,
                 "[...document.querySelectorAll('#quoteBox *')].flatMap(e => [...e.attributes].map(a => a.name))"
                 ".filter(n => n.startsWith('on') || n.includes('href') && n !== 'href' || ['srcset', 'formaction',"
                 " 'background', 'poster', 'data', 'action'].includes(n))"),
            json::array());
  EXPECT_EQ(page(*wd,
                 "document.querySelectorAll('#quoteBox img[src], #quoteBox svg, #quoteBox iframe, #quoteBox form,"
                 " #quoteBox object, #quoteBox embed, #quoteBox video').length"),
            1)
      << "only the data picture stays";
  EXPECT_EQ(page(*wd, "document.querySelector('#quoteBox img[src]').getAttribute('src').startsWith('data:image/gif')"),
            true);
  EXPECT_EQ(page(*wd, "document.getElementById('quoteBox').innerHTML.includes('127.0.0.1')"), false) << quoted->dump();
  EXPECT_EQ(page(*wd, "document.getElementById('quoteBox').textContent.includes('[plain]')"), true);
  page(*wd, "(() => { document.getElementById('quoteBox').remove(); return true; })()");

  // Clicks on every hostile link and a hover run nothing.
  open_row(*wd, "Designed hostile");
  ASSERT_TRUE(wait_page(*wd, "!!document.querySelector('#reader iframe.mframe.shown')"));
  page(*wd,
       "(() => { const d = document.querySelector('#reader iframe.mframe').contentDocument;"
       " for (const a of d.querySelectorAll('a.hostile, svg a')) a.dispatchEvent(new MouseEvent('click', {bubbles: "
       "true, cancelable: true}));"
       " return true; })()");
  // A round trip through the bridge, so that anything the page was about to do has been done.
  ASSERT_TRUE(testing::invoke(*wd, "get_counts", {{"account", nullptr}}).ok);
  EXPECT_EQ(markers(*wd), json::array());
  EXPECT_EQ(outside->paths(), std::vector<std::string>{}) << "the page reached outside before Show images";
  EXPECT_EQ(testing::read_file(home->opened), "") << "a hostile link was handed to the desktop";

  // Show images: the frame loads its pictures, and nothing else.
  click(*wd, "#reader [data-act='imgs']");
  ASSERT_TRUE(wait_until(
      [&] {
        auto p = outside->paths();
        return std::ranges::find(p, "/img-plain.png") != p.end();
      },
      20s))
      << "the pictures did not load";
  ASSERT_TRUE(wait_page(*wd, "!!document.querySelector('#reader iframe.mframe.shown')"));
  ASSERT_TRUE(testing::invoke(*wd, "get_counts", {{"account", nullptr}}).ok);
  for (const std::string& path : outside->paths()) EXPECT_TRUE(path.starts_with("/img-")) << path;
  EXPECT_EQ(markers(*wd), json::array());
}

// `noscript` goes with everything inside it: parsed without scripts its content is markup, but
// put into the page, where scripts run, it is read again as text, a difference that only the
// web engine's way of writing attributes back keeps harmless.
TEST_F(Reader, TheQuoteCleanerDropsNoscriptWithWhatIsInside) {
  const std::string probe = testing::read_file(TOVREL_QUOTE_PROBE);
  ASSERT_FALSE(probe.empty());
  const struct {
    const char* name;
    std::string html;
  } cases[] = {
      {"plain", "<p>kept</p><noscript><p>inner</p></noscript>"},
      {"in_a_table", "<table><tr><td><p>kept</p><noscript><b>inner</b></noscript></td></tr></table>"},
      {"title_closing_it",
       "<p>kept</p><noscript><p title=\"</noscript><img src=x onerror=window.__tovrelRan='noscript'>\">inner</p>"
       "</noscript>"},
      {"nested", "<div><p>kept</p><NoScript><noscript>inner</noscript></NoScript></div>"},
  };
  for (const auto& c : cases) {
    auto out = wd->execute(probe +
                               "\nconst out = __quoteProbe(arguments[0]);"
                               " const box = document.createElement('div'); box.id = 'quoteBox'; box.innerHTML = out;"
                               " document.body.appendChild(box); return out;",
                           json::array({c.html}));
    ASSERT_TRUE(out) << c.name << ": " << testing::describe(out.error());
    const std::string text = out->get<std::string>();
    EXPECT_NE(text.find("kept"), std::string::npos) << c.name << ": " << text;
    EXPECT_EQ(text.find("inner"), std::string::npos) << c.name << ": " << text;
    std::string lower = text;
    std::ranges::transform(lower, lower.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    EXPECT_EQ(lower.find("noscript"), std::string::npos) << c.name << ": " << text;
    EXPECT_EQ(page(*wd, "document.querySelectorAll('#quoteBox noscript, #quoteBox img').length"), 0) << c.name;
    page(*wd, "(() => { document.getElementById('quoteBox').remove(); return true; })()");
  }
  ASSERT_TRUE(testing::invoke(*wd, "get_counts", {{"account", nullptr}}).ok);
  EXPECT_EQ(markers(*wd), json::array());
}

// The designed form's isolation: a sandbox of exactly allow-same-origin, no referrer, and its
// own policy as the first element of the frame's head, allowing no script, style sheet, frame
// or connection from anywhere.
TEST_F(Reader, TheMailFrameHasOnlyItsSandboxAndItsPolicyComesFirst) {
  open_row(*wd, "Designed hostile");
  ASSERT_TRUE(wait_page(*wd,
                        "(() => { const f = document.querySelector('#reader iframe.mframe.shown');"
                        " const d = f && f.contentDocument; return !!(d && d.head && d.head.firstElementChild); })()"));
  json frame = page(*wd,
                    "(() => { const f = document.querySelector('#reader iframe.mframe'); const d = f.contentDocument;"
                    " const first = d.head.firstElementChild;"
                    " return {sandbox: [...f.sandbox], referrer: f.referrerPolicy, tag: first.tagName,"
                    " equiv: first.httpEquiv, policy: first.content}; })()");
  ASSERT_TRUE(frame.is_object()) << frame;
  EXPECT_EQ(frame["sandbox"], json::array({"allow-same-origin"}));
  for (const char* bad : {"allow-scripts", "allow-forms", "allow-popups", "allow-top-navigation"})
    EXPECT_EQ(std::ranges::count(frame["sandbox"], json(bad)), 0) << bad;
  EXPECT_EQ(frame["referrer"], "no-referrer");
  EXPECT_EQ(frame["tag"], "META");
  EXPECT_EQ(frame["equiv"], "Content-Security-Policy");
  const std::string policy = frame["policy"].get<std::string>();
  EXPECT_TRUE(policy.starts_with("default-src 'none'; style-src 'unsafe-inline'; img-src data:")) << policy;
  EXPECT_EQ(policy.find("script-src"), std::string::npos) << policy;
}

// ---- actions ----

// A failing `act` (the store is held locked by another writer) shows its error and brings the
// rows the page took out back.
TEST_F(Reader, AFailingActRestoresTheRows) {
  open_row(*wd, "Alpha");
  const json before = row_subjects(*wd);
  auto conn = db::Connection::open(home->data_dir() / "mail.db", db::Connection::OpenMode::kReadWriteCreate);
  ASSERT_TRUE(conn);
  ASSERT_TRUE(wait_no_toast(*wd));
  ASSERT_TRUE(conn->exec("BEGIN IMMEDIATE"));
  click(*wd, "#reader .rtool [data-act='done']");
  EXPECT_TRUE(wait_page(*wd, "!(" + row_css("Alpha") + ")", 5s)) << "the row did not leave at once\n" << shown(*wd);
  EXPECT_TRUE(wait_until([&] { return toast_text(*wd).find("locked") != std::string::npos; }, 30s)) << toast_text(*wd);
  std::printf("the failed act said: %s\n", toast_text(*wd).c_str());
  ASSERT_TRUE(conn->exec("ROLLBACK"));
  EXPECT_TRUE(wait_until([&] { return row_subjects(*wd) == before; }, 20s)) << row_subjects(*wd);
}

// "Always from this sender" and "Discard" report a refusal of the store instead of claiming
// success, and keep what they would have removed; once the store answers, they do their work.
TEST_F(Reader, ImagePermissionAndDiscardingADraftShowTheirFailure) {
  // A reply saved for Echo through the command the composer saves with.
  const json echo = page(*wd, "(" + row_css("Echo") + ").dataset.id");
  ASSERT_TRUE(echo.is_string()) << echo;
  testing::Outcome saved = testing::invoke(*wd, "save_draft",
                                           {{"draft",
                                             {{"id", 0},
                                              {"acc", 1},
                                              {"mode", "reply"},
                                              {"conv", echo},
                                              {"to", "kim@friends.example"},
                                              {"cc", ""},
                                              {"bcc", ""},
                                              {"subject", "Re: Echo"},
                                              {"bodyHtml", ""},
                                              {"bodyText", "half a reply"},
                                              {"attachments", json::array()},
                                              {"updated", 0}}}});
  ASSERT_TRUE(saved.ok) << saved;

  // A click while the store is held locked: the store's text shows and `kept` stays drawn.
  auto refused = [&](const std::string& button, const std::string& kept) {
    auto conn = db::Connection::open(home->data_dir() / "mail.db", db::Connection::OpenMode::kReadWriteCreate);
    ASSERT_TRUE(wait_no_toast(*wd));
    ASSERT_TRUE(conn && conn->exec("BEGIN IMMEDIATE"));
    click(*wd, button);
    EXPECT_TRUE(wait_until([&] { return toast_text(*wd).find("locked") != std::string::npos; }, 30s))
        << toast_text(*wd);
    EXPECT_EQ(page(*wd, "!!document.querySelector(" + json(kept).dump() + ")"), true) << kept;
    ASSERT_TRUE(conn->exec("ROLLBACK"));
  };

  struct Case {
    std::string subject, button, kept, toast;
  };
  for (const Case& c : {Case{"Echo", "#reader [data-act='dropdraft']", "#reader .note.draft", "Draft discarded."},
                        Case{"Designed hostile", "#reader [data-act='imgsalways']", "#reader .imgbar",
                             "Images from mallory@evil.example are now always shown."}}) {
    open_row(*wd, c.subject);
    ASSERT_TRUE(wait_page(*wd, "!!document.querySelector(" + json(c.kept).dump() + ")")) << c.kept;
    refused(c.button, c.kept);
    click(*wd, c.button);
    EXPECT_TRUE(wait_toast(*wd, c.toast)) << toast_text(*wd);
    EXPECT_EQ(page(*wd, "!document.querySelector(" + json(c.kept).dump() + ")"), true) << c.kept;
  }
  // Stored: opening the conversation again shows its pictures at once.
  open_row(*wd, "Simple hostile");
  open_row(*wd, "Designed hostile");
  EXPECT_TRUE(wait_page(
      *wd, "!!document.querySelector('#reader iframe.mframe') && !document.querySelector('#reader .imgbar')"));
}

// Each action from its button, a menu, the context menu and the bulk bar; Undo restores.
TEST_F(Reader, ActionsChangeTheListAndTheReaderAndUndoBringsThemBack) {
  // Toolbar Done on the open conversation: its row goes at once, the next row opens.
  open_row(*wd, "Bravo");
  json before = row_subjects(*wd);
  const auto at = std::ranges::find(before, json("Bravo")) - before.begin();
  const json next = before[at + 1];
  click(*wd, "#reader .rtool [data-act='done']");
  ASSERT_TRUE(wait_toast(*wd, "Marked as done. Archived in Work."));
  EXPECT_EQ(std::ranges::count(row_subjects(*wd), json("Bravo")), 0);
  EXPECT_TRUE(wait_page(*wd, "(document.querySelector('#reader .rsubj') || {}).textContent === " + next.dump()));
  click(*wd, "#toastUndo");
  EXPECT_TRUE(wait_until([&] { return row_subjects(*wd) == before; }, 20s)) << row_subjects(*wd);
  EXPECT_TRUE(wait_page(*wd, "(document.querySelector('#reader .rsubj') || {}).textContent === 'Bravo'"));

  // The snooze menu of the toolbar: a preset takes the row out; Undo brings it back.
  click(*wd, "#b-snz");
  ASSERT_TRUE(wait_page(*wd, "!document.getElementById('snz').hidden"));
  EXPECT_EQ(page(*wd, "document.querySelector('#snzList .mhd').textContent"), "Snooze until");
  click(*wd, "#snzList [data-sec]:nth-of-type(2)");  // Tomorrow
  ASSERT_TRUE(wait_until([&] { return toast_text(*wd).starts_with("Snoozed until Tomorrow, 08:00."); }, 20s))
      << toast_text(*wd);
  EXPECT_EQ(std::ranges::count(row_subjects(*wd), json("Bravo")), 0);
  click(*wd, "#toastUndo");
  EXPECT_TRUE(wait_until([&] { return std::ranges::count(row_subjects(*wd), json("Bravo")) == 1; }, 20s));

  // The context menu: Star, then Undo.
  const std::string charlie_js = "(" + row_css("Charlie") + ")";
  right_click_row(*wd, "Charlie");
  ASSERT_TRUE(wait_page(*wd, "!document.getElementById('ctx').hidden"));
  const std::string read_item = page(*wd, charlie_js + ".classList.contains('unread')") == true ? "read" : "unread";
  EXPECT_EQ(
      page(*wd, "[...document.querySelectorAll('#ctx [data-ctx]')].map(b => b.dataset.ctx)"),
      json::array({"open", "reply", "replyall", "fwd", read_item, "pin", "label", "done", "snooze", "spam", "trash"}));
  click(*wd, "#ctx [data-ctx='pin']");
  ASSERT_TRUE(wait_toast(*wd, "Conversation starred."));
  EXPECT_TRUE(
      wait_page(*wd, "!!(" + row_css("Charlie") + " || {querySelector: () => null}).querySelector('.star.on')"));
  click(*wd, "#toastUndo");
  EXPECT_TRUE(wait_page(*wd, "!(" + row_css("Charlie") + ").querySelector('.star.on')"));

  // The bulk bar: two ticked rows deleted, then Undo.
  before = row_subjects(*wd);
  hover_click(*wd, "Delta", "[data-ck]");
  hover_click(*wd, "Echo", "[data-ck]");
  ASSERT_TRUE(wait_page(*wd, "document.querySelectorAll('#rows .row.chk').length === 2"));
  click(*wd, "#chips [data-bulk='trash']");
  ASSERT_TRUE(wait_toast(*wd, "2 conversations deleted."));
  EXPECT_EQ(std::ranges::count(row_subjects(*wd), json("Delta")) + std::ranges::count(row_subjects(*wd), json("Echo")),
            0);
  click(*wd, "#toastUndo");
  EXPECT_TRUE(wait_until([&] { return row_subjects(*wd) == before; }, 20s)) << row_subjects(*wd);
}

// Clicks the field and types `text` into it key by key, over what it held.
void type_into(WebDriver& wd, const std::string& css, const std::string& text) {
  click(wd, css);
  page(wd, "(() => { document.querySelector(arguments[0]).select(); return true; })()", json::array({css}));
  std::vector<std::string> keys;
  for (char ch : text) keys.emplace_back(1, ch);
  auto r = wd.press_keys(keys);
  ASSERT_TRUE(r) << testing::describe(r.error());
}

// The narrow layout's More menu, entry by entry, and the label menu it opens: the seeded
// account keeps folders (it is not a Gmail account), so the menu finds, creates and picks a
// folder to move the conversation into. Each change shows in the list and the reader at once,
// and Undo, where the toast offers it, brings the row back.
TEST_F(Reader, TheMoreMenuAndTheLabelMenuChangeTheListAndTheReaderAndUndoBringsThemBack) {
  ASSERT_TRUE(wd->set_window_size(700, 900));
  ASSERT_TRUE(wait_page(*wd, "window.innerWidth <= 760")) << page(*wd, "window.innerWidth");
  // Opens `subject` from the list (the reader covers the list in this layout).
  auto open = [&](const std::string& subject) {
    if (page(*wd, "document.getElementById('app').classList.contains('reading')") == true) {
      click(*wd, "#reader [data-act='back']");
    }
    // The reader slides away; until it is gone it takes the clicks meant for the list.
    ASSERT_TRUE(wait_page(*wd,
                          "!document.getElementById('app').classList.contains('reading') &&"
                          " document.getElementById('reader').getBoundingClientRect().left >= window.innerWidth"));
    open_row(*wd, subject);
    // The reader slides in over the list.
    ASSERT_TRUE(wait_page(*wd,
                          "document.getElementById('app').classList.contains('reading') && (() => {"
                          " const b = document.querySelector('#reader [data-act=\"more\"]').getBoundingClientRect();"
                          " return b.width > 0 && b.left >= 0 && b.right <= window.innerWidth; })()"))
        << shown(*wd);
  };
  // Opens `subject` and picks `item` of its More menu.
  auto more = [&](const std::string& subject, const std::string& item) {
    open(subject);
    click(*wd, "#reader [data-act='more']");
    // The menu rises from the bottom; a click waits until it stands still.
    ASSERT_TRUE(wait_page(*wd,
                          "(() => { const m = document.getElementById('more');"
                          " return !m.hidden && m.getAnimations({subtree: true}).length === 0; })()"));
    click(*wd, "#more [data-act='" + item + "']");
    EXPECT_TRUE(wait_page(*wd, "document.getElementById('more').hidden"));
  };
  const std::string reader_closed =
      "!document.querySelector('#reader .rsubj') && !document.getElementById('app').classList.contains('reading')";

  open("Charlie");
  click(*wd, "#reader [data-act='more']");
  ASSERT_TRUE(wait_page(*wd, "!document.getElementById('more').hidden"));
  EXPECT_EQ(page(*wd, "[...document.querySelectorAll('#more [data-act]')].map(b => [b.dataset.act, b.textContent])"),
            json::parse(R"([["label", "Label or move…"], ["replyall", "Reply all"], ["fwd", "Forward"],
                            ["unread", "Mark as unread"], ["spam", "Mark as spam"], ["trash", "Delete"]])"));
  ASSERT_TRUE(wd->press_keys({testing::kEscape}));
  ASSERT_TRUE(wait_page(*wd, "document.getElementById('more').hidden"));

  // The entries that take the conversation out of the inbox: it leaves the list at once, the
  // reader closes, and Undo brings the row back.
  struct Leaving {
    const char* item;
    const char* toast;
  };
  for (const Leaving& c : {Leaving{"spam", "Marked as spam. Moved to Spam in Work."},
                           Leaving{"trash", "Deleted. Moved to Trash in Work."}}) {
    SCOPED_TRACE(c.item);
    ASSERT_TRUE(wait_no_toast(*wd));
    const json before = row_subjects(*wd);
    more("Charlie", c.item);
    ASSERT_TRUE(wait_toast(*wd, c.toast)) << toast_text(*wd);
    EXPECT_EQ(std::ranges::count(row_subjects(*wd), json("Charlie")), 0);
    EXPECT_TRUE(wait_page(*wd, reader_closed)) << shown(*wd);
    click(*wd, "#toastUndo");
    EXPECT_TRUE(wait_until([&] { return row_subjects(*wd) == before; }, 20s)) << row_subjects(*wd);
  }

  // "Mark as unread": the row stays, unread, the reader closes, and the toast has no Undo.
  ASSERT_TRUE(wait_no_toast(*wd));
  more("Charlie", "unread");
  ASSERT_TRUE(wait_toast(*wd, "Marked as unread.")) << toast_text(*wd);
  EXPECT_TRUE(wait_page(
      *wd, "(" + row_css("Charlie") + " || {classList: {contains: () => false}}).classList.contains('unread')"))
      << shown(*wd);
  EXPECT_TRUE(wait_page(*wd, reader_closed)) << shown(*wd);
  EXPECT_EQ(page(*wd, "document.getElementById('toastUndo').hidden"), true);

  // "Label or move…": the label menu of a folder account, its folders and the Create button.
  ASSERT_TRUE(wait_no_toast(*wd));
  more("Delta", "label");
  ASSERT_TRUE(wait_page(*wd,
                        "(() => { const m = document.getElementById('lbl');"
                        " return !m.hidden && m.getAnimations({subtree: true}).length === 0; })()"));
  EXPECT_EQ(page(*wd, "document.getElementById('lblT').textContent"), "Move to");
  EXPECT_EQ(page(*wd, "document.getElementById('lblQ').placeholder"), "Find or create a folder");
  // The account has no folder of its own yet: the menu offers to create one by name.
  EXPECT_EQ(page(*wd, "document.querySelector('#lblList .mhint').textContent"),
            "No folders yet. Type a name to create one.")
      << page(*wd, "document.getElementById('lblList').innerHTML");
  type_into(*wd, "#lblQ", "Projects");
  EXPECT_EQ(page(*wd, "document.querySelector('#lblList [data-create]').textContent"), "Create “Projects”");
  json before = row_subjects(*wd);
  click(*wd, "#lblList [data-create]");
  ASSERT_TRUE(wait_toast(*wd, "Moved to “Projects”.")) << toast_text(*wd);
  EXPECT_EQ(std::ranges::count(row_subjects(*wd), json("Delta")), 0);
  EXPECT_TRUE(wait_page(*wd, reader_closed)) << shown(*wd);
  testing::Outcome folders = testing::invoke(*wd, "get_folders", {{"account", 1}});
  ASSERT_TRUE(folders.ok) << folders;
  EXPECT_EQ(std::ranges::count_if(folders.value, [](const json& f) { return f["name"] == "Projects"; }), 1)
      << folders.value.dump();
  click(*wd, "#toastUndo");
  EXPECT_TRUE(wait_until([&] { return row_subjects(*wd) == before; }, 20s)) << row_subjects(*wd);

  // The folder made above is now in the menu; picking it moves the conversation again.
  ASSERT_TRUE(wait_no_toast(*wd));
  more("Echo", "label");
  ASSERT_TRUE(wait_page(*wd,
                        "(() => { const m = document.getElementById('lbl');"
                        " return !m.hidden && m.getAnimations({subtree: true}).length === 0; })()"));
  ASSERT_TRUE(wait_page(*wd, "!!document.querySelector('#lblList [data-lname=\"Projects\"]')"))
      << page(*wd, "document.getElementById('lblList').innerHTML");
  // Its name in another case finds it and offers no Create.
  type_into(*wd, "#lblQ", "projects");
  EXPECT_EQ(page(*wd, "[...document.querySelectorAll('#lblList button')].map(b => b.textContent)"),
            json::array({"Projects"}));
  before = row_subjects(*wd);
  click(*wd, "#lblList [data-lname=\"Projects\"]");
  ASSERT_TRUE(wait_toast(*wd, "Moved to “Projects”.")) << toast_text(*wd);
  EXPECT_EQ(std::ranges::count(row_subjects(*wd), json("Echo")), 0);
  click(*wd, "#toastUndo");
  EXPECT_TRUE(wait_until([&] { return row_subjects(*wd) == before; }, 20s)) << row_subjects(*wd);
  (void)wd->set_window_size(1400, 900);
}

// What the reader looks like, light and dark, for a person to look at (not compared).
TEST_F(Reader, Screenshots) {
  const char* dir = std::getenv("TOVREL_SCREENSHOTS");
  if (dir == nullptr) GTEST_SKIP() << "set TOVREL_SCREENSHOTS to a folder to write the reader's screenshots";
  auto shoot = [&](const std::string& name) {
    // Fitted frames fade in; the picture is taken once they are fully shown.
    wait_page(*wd,
              "[...document.querySelectorAll('#reader iframe.mframe')].every(f => f.classList.contains('shown')"
              " && getComputedStyle(f).opacity === '1')");
    auto png = wd->screenshot();
    ASSERT_TRUE(png);
    std::ofstream(std::filesystem::path(dir) / (name + ".png"), std::ios::binary) << *png;
  };
  for (int width : {1000, 700}) {
    (void)wd->set_window_size(width, 900);
    open_row(*wd, "Designed hostile");
    shoot("Design-light-" + std::to_string(width));
  }
  (void)wd->set_window_size(1400, 900);
  for (const char* theme : {"light", "dark"}) {
    page(*wd, "(() => { document.documentElement.dataset.theme = arguments[0]; return true; })()",
         json::array({theme}));
    for (const char* subject : {"Designed hostile", "Simple hostile"}) {
      open_row(*wd, subject);
      const std::string name = std::string(subject).substr(0, 6) + "-" + theme;
      shoot(name);
      if (std::string(theme) == "dark" && page(*wd, "!!document.querySelector('#reader .madapt')") == true) {
        click(*wd, "#reader .madapt");
        shoot(name + "-adapted");
      }
    }
  }
}

}  // namespace
}  // namespace tovrel
