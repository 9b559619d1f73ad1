// The reader's toolbar at the window widths people use, the template menu and the dialogs over
// the conversation list, in the real program on a store seeded with the program's own storage
// functions: measured from the page's layout and, where only the painted window tells, from a
// screenshot of it.
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <thread>

#include "app/seed_mail.h"
#include "harness/program_page.h"
#include "harness/webdriver.h"

namespace tovrel {
namespace {

using nlohmann::json;
using testing::Home;
using testing::invoke;
using testing::kEscape;
using testing::Outcome;
using testing::SeedMessage;
using testing::SeedStore;
using testing::wait_until;
using testing::WebDriver;
using namespace std::chrono_literals;

const std::int64_t kNow = std::time(nullptr);

json page(WebDriver& wd, const std::string& expression, json args = json::array()) {
  auto r = wd.execute("return (" + expression + ");", std::move(args));
  return r ? *r : json("webdriver: " + testing::describe(r.error()));
}

bool wait_page(WebDriver& wd, const std::string& expression, std::chrono::milliseconds timeout = 10s) {
  return wait_until([&] { return page(wd, expression) == true; }, timeout);
}

void click(WebDriver& wd, const std::string& css) {
  json r = page(wd,
                "(() => { const e = document.querySelector(arguments[0]); if (!e) return null;"
                " const b = e.getBoundingClientRect();"
                " return [Math.round(b.left + b.width / 2), Math.round(b.top + b.height / 2)]; })()",
                json::array({css}));
  ASSERT_TRUE(r.is_array()) << css << " is not on the page";
  auto done = wd.click_at(r[0].get<int>(), r[1].get<int>());
  ASSERT_TRUE(done) << css << ": " << testing::describe(done.error());
}

std::string row_css(const std::string& subject) {
  return "[...document.querySelectorAll('#rows .row')].find(r => r.querySelector('.subj').textContent === '" + subject +
         "')";
}

// A screenshot of the window as pixels.
struct Picture {
  std::shared_ptr<GdkPixbuf> pixbuf;
  // The colour at (x, y) as 0xRRGGBB.
  std::uint32_t at(int x, int y) const {
    const guchar* p = gdk_pixbuf_read_pixels(pixbuf.get()) + y * gdk_pixbuf_get_rowstride(pixbuf.get()) +
                      x * gdk_pixbuf_get_n_channels(pixbuf.get());
    return (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
  }
  int width() const { return gdk_pixbuf_get_width(pixbuf.get()); }
  int height() const { return gdk_pixbuf_get_height(pixbuf.get()); }
};

std::optional<Picture> screenshot(WebDriver& wd) {
  auto png = wd.screenshot();
  if (!png) return std::nullopt;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png->data()), png->size(), nullptr);
  ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
  GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (pixbuf != nullptr) g_object_ref(pixbuf);
  g_object_unref(loader);
  if (pixbuf == nullptr) return std::nullopt;
  return Picture{std::shared_ptr<GdkPixbuf>(pixbuf, g_object_unref)};
}

// One folder account with forty inbox conversations (so the list scrolls), the newest a
// conversation of three messages, and a saved template.
class ReaderLayout : public ::testing::Test {
 protected:
  static inline Home* home = nullptr;
  static inline std::unique_ptr<WebDriver> wd;
  static inline std::string start_failure;

  static void SetUpTestSuite() {
    home = new Home();
    {
      SeedStore store(home->data_dir());
      const auto ids = store.accounts({{"Work", "anna@work.example", "#3b82f6"}});
      store.folders(
          ids[0],
          {{"INBOX", "inbox", "/"}, {"Archive", "archive", "/"}, {"Junk", "junk", "/"}, {"Trash", "trash", "/"}});
      std::vector<SeedMessage> messages;
      for (int i = 0; i < 40; ++i) {
        messages.push_back({ids[0], "INBOX", "inbox", "m" + std::to_string(i) + "@x", "", "Sender " + std::to_string(i),
                            "s" + std::to_string(i) + "@x.example", "Subject " + std::to_string(i),
                            "Text of message " + std::to_string(i) + ".", kNow - 86400 - 3600 * i});
      }
      std::string para;
      for (int i = 0; i < 40; ++i) para += "Line " + std::to_string(i) + " of the agenda for the planning day.\n";
      messages.push_back({ids[0], "INBOX", "inbox", "plan@x", "", "Tom Berger", "tom@x.example", "Offsite planning",
                          "Shall we book the room?\n" + para, kNow - 7200});
      messages.push_back({ids[0], "INBOX", "inbox", "plan-2@x", "plan@x", "Maria Jensen", "maria@x.example",
                          "Re: Offsite planning", "The 14th works for me.", kNow - 5400});
      messages.push_back({ids[0], "INBOX", "inbox", "plan-3@x", "plan-2@x", "Tom Berger", "tom@x.example",
                          "Re: Offsite planning", "Booked. See you there.\n" + para, kNow - 3600});
      store.messages(messages);
    }
    wd = testing::start_program(*home, start_failure);
    if (!wd) return;
    (void)wd->set_window_size(1400, 900);
    if (!wait_page(*wd, "document.querySelectorAll('#rows .row').length >= 41", 20s)) {
      start_failure = "the list did not load";
      return;
    }
    Outcome saved = invoke(*wd, "save_template",
                           {{"template",
                             {{"id", 0},
                              {"name", "Follow-up"},
                              {"subject", "Checking in"},
                              {"bodyHtml", "<p>Any news?</p>"},
                              {"attachments", json::array()}}}});
    if (!saved.ok) start_failure = "the template was not saved: " + saved.error;
    // The page loads its templates when it starts.
    (void)wd->execute("location.reload();");
    wd->wait_for_page();
    if (!wait_page(*wd, "document.querySelectorAll('#rows .row').length >= 41", 20s))
      start_failure = "no list after reload";
  }
  static void TearDownTestSuite() {
    wd.reset();
    delete home;
    home = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(wd && start_failure.empty()) << start_failure; }
  void TearDown() override {
    if (!wd) return;
    for (int i = 0; i < 3; ++i) (void)wd->press_keys({kEscape});
    (void)wd->set_window_size(1400, 900);
  }

  // Sets the window's width and waits until the frame has it and the layout stands still.
  static void resize(int width) {
    ASSERT_TRUE(wd->set_window_size(width, 900));
    ASSERT_TRUE(
        wait_page(*wd, "document.getElementById('frame').getBoundingClientRect().width === " + std::to_string(width)))
        << page(*wd, "document.getElementById('frame').getBoundingClientRect().width");
    ASSERT_TRUE(wait_page(*wd,
                          "document.getAnimations().filter(a => a.playState === 'running' &&"
                          " a.effect && a.effect.getTiming().iterations !== Infinity).length === 0"));
  }

  // Opens the planning conversation from the list and waits until its toolbar is drawn in place.
  static void open_planning() {
    // In the narrow layout the reader lies over the list until Back slides it away.
    const std::string narrow_reading =
        "getComputedStyle(document.getElementById('reader')).position === 'absolute' &&"
        " document.getElementById('app').classList.contains('reading')";
    if (page(*wd, narrow_reading) == true) click(*wd, "#reader [data-act='back']");
    ASSERT_TRUE(wait_page(*wd,
                          "getComputedStyle(document.getElementById('reader')).position !== 'absolute' ||"
                          " (!document.getElementById('app').classList.contains('reading') &&"
                          " document.getElementById('reader').getBoundingClientRect().left >="
                          " window.innerWidth - 1)"))
        << page(*wd,
                "[document.getElementById('app').className,"
                " document.getElementById('reader').getBoundingClientRect().left]");
    ASSERT_TRUE(wait_page(*wd, "!!" + row_css("Offsite planning")));
    ASSERT_TRUE(page(*wd, "(() => { " + row_css("Offsite planning") +
                              ".scrollIntoView({block: 'nearest'}); return true; })()") == true);
    json r = page(*wd, "(() => { const b = " + row_css("Offsite planning") +
                           ".querySelector('.subj').getBoundingClientRect();"
                           " return [Math.round(b.left + 10), Math.round(b.top + b.height / 2)]; })()");
    ASSERT_TRUE(r.is_array()) << r;
    ASSERT_TRUE(wd->click_at(r[0].get<int>(), r[1].get<int>()));
    ASSERT_TRUE(wait_page(*wd,
                          "(document.querySelector('#reader .rsubj') || {}).textContent === 'Offsite planning' &&"
                          " !!document.querySelector('#reader .rtool [data-act=done]')"));
    ASSERT_TRUE(wait_page(*wd,
                          "document.getAnimations().filter(a => a.playState === 'running' &&"
                          " a.effect && a.effect.getTiming().iterations !== Infinity).length === 0"));
  }

  // The toolbar as laid out: its box, and each shown control with its box, whether its label
  // shows, its title and its accessible name.
  static json toolbar() {
    return page(*wd, R"((() => {
      const bar = document.querySelector('#reader .rtool');
      const box = (e) => {
        const b = e.getBoundingClientRect();
        return {left: b.left, right: b.right, top: b.top, bottom: b.bottom, width: b.width, height: b.height};
      };
      const shown = (e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden';
      const items = [...bar.querySelectorAll('button')].filter(shown).map((b) => {
        const l = b.querySelector('.lbl');
        return {act: b.dataset.act, box: box(b), label: l ? l.textContent : null, labelShown: !!l && shown(l),
                title: b.getAttribute('title') || b.dataset.tip || null,
                name: b.getAttribute('aria-label') || (l && shown(l) ? l.textContent : null),
                kbd: [...b.querySelectorAll('kbd')].some(shown)};
      });
      return {box: box(bar), scroll: bar.scrollWidth, client: bar.clientWidth,
              reader: box(document.getElementById('reader')), items};
    })())");
  }
};

// Above the narrow layout the toolbar is one row at every width: what does not fit loses its
// key caps first, then the reply group's labels, then the other labels, and a button that shows
// only its icon carries its label as its title and its name.
TEST_F(ReaderLayout, TheToolbarIsOneRowAtEveryWidthAboveTheNarrowLayout) {
  for (int width : {800, 1000, 1360, 1400}) {
    SCOPED_TRACE(width);
    resize(width);
    open_planning();
    const json t = toolbar();
    ASSERT_TRUE(t.is_object()) << t;
    EXPECT_LE(t["scroll"].get<double>(), t["client"].get<double>()) << t.dump();
    ASSERT_GE(t["items"].size(), 5u) << t.dump();
    const double top = t["items"][0]["box"]["top"].get<double>();
    for (const json& b : t["items"]) {
      SCOPED_TRACE(b.dump());
      EXPECT_EQ(b["box"]["top"].get<double>(), top);  // one row
      EXPECT_GE(b["box"]["left"].get<double>(), t["box"]["left"].get<double>());
      EXPECT_LE(b["box"]["right"].get<double>(), t["box"]["right"].get<double>());
      EXPECT_FALSE(b["name"].is_null());
      if (b["label"].is_string() && !b["labelShown"].get<bool>()) {
        ASSERT_TRUE(b["title"].is_string());
        EXPECT_EQ(b["title"].get<std::string>().rfind(b["label"].get<std::string>(), 0), 0u);
        EXPECT_EQ(b["name"], b["label"]);
      }
    }
    EXPECT_LT(t["box"]["height"].get<double>(), 56);
    // Every button is there, or, where even the icons do not fit, the ones the More menu
    // offers make way for it.
    json acts = json::array();
    for (const json& b : t["items"]) acts.push_back(b["act"]);
    const json all =
        json::parse(R"(["done", "snooze", "pin", "label", "reply", "replyall", "fwd", "unread", "spam", "trash"])");
    if (width >= 1000)
      EXPECT_EQ(acts, all);
    else
      EXPECT_EQ(acts, json::parse(R"(["done", "snooze", "pin", "reply", "more"])"));
    if (acts.back() == "more") {
      // More opens its menu under the button, inside the window.
      click(*wd, "#reader .rtool [data-act=more]");
      ASSERT_TRUE(wait_page(*wd, "!document.getElementById('more').hidden"));
      EXPECT_EQ(page(*wd,
                     "(() => { const m = document.getElementById('more').getBoundingClientRect();"
                     " const b = document.querySelector('#reader .rtool [data-act=more]').getBoundingClientRect();"
                     " return m.top >= b.bottom && m.left >= 0 && m.right <= window.innerWidth; })()"),
                true);
      ASSERT_TRUE(wd->press_keys({kEscape}));
      ASSERT_TRUE(wait_page(*wd, "document.getElementById('more').hidden"));
    }
  }
  // Where there is room the labels stay: at 1400 px those of the first group.
  resize(1400);
  open_planning();
  for (const json& b : toolbar()["items"]) {
    const std::string act = b["act"];
    if (act == "done" || act == "snooze" || act == "pin" || act == "label")
      EXPECT_TRUE(b["labelShown"].get<bool>()) << b.dump();
  }
}

// In the narrow layout the toolbar is a bar along the bottom of the pane: equal columns of
// 48 px buttons, each a 20 px icon over an 11 px label, the primary one in the success colour
// without border or background; the conversation scrolls above it.
TEST_F(ReaderLayout, TheNarrowToolbarIsABarAtTheBottomOfThePane) {
  resize(700);
  open_planning();
  const json t = toolbar();
  ASSERT_TRUE(t.is_object()) << t;
  EXPECT_NEAR(t["box"]["bottom"].get<double>(), t["reader"]["bottom"].get<double>(), 0.5) << t.dump();
  EXPECT_NEAR(t["box"]["width"].get<double>(), t["reader"]["width"].get<double>(), 0.5) << t.dump();
  json acts = json::array();
  for (const json& b : t["items"]) acts.push_back(b["act"]);
  EXPECT_EQ(acts, json::parse(R"(["done", "snooze", "pin", "reply", "more"])"));
  const double width = t["items"][0]["box"]["width"].get<double>();
  for (const json& b : t["items"]) {
    SCOPED_TRACE(b.dump());
    EXPECT_EQ(b["box"]["height"].get<double>(), 48);
    EXPECT_NEAR(b["box"]["width"].get<double>(), width, 0.5);
    EXPECT_EQ(b["box"]["top"], t["items"][0]["box"]["top"]);
    EXPECT_TRUE(b["labelShown"].get<bool>());
    EXPECT_FALSE(b["kbd"].get<bool>());
  }
  const json look = page(*wd, R"((() => {
    const bar = document.querySelector('#reader .rtool');
    return [...bar.querySelectorAll('button')].filter((b) => b.getClientRects().length).map((b) => {
      const i = b.querySelector('svg.ic').getBoundingClientRect(), l = b.querySelector('.lbl');
      const s = getComputedStyle(b), after = getComputedStyle(b, '::after');
      return {icon: [i.width, i.height], iconAboveLabel: i.bottom <= l.getBoundingClientRect().top,
              font: getComputedStyle(l).fontSize, color: s.color, border: s.borderTopWidth, bg: s.backgroundColor,
              stripe: after.content !== 'none' && after.display !== 'none', primary: b.classList.contains('primary')};
    });
  })())");
  const json ok = page(*wd,
                       "(() => { const e = document.createElement('i'); e.style.color = 'var(--ok)';"
                       " document.body.append(e); const c = getComputedStyle(e).color; e.remove();"
                       " return c; })()");
  ASSERT_TRUE(look.is_array()) << look;
  for (const json& b : look) {
    SCOPED_TRACE(b.dump());
    EXPECT_EQ(b["icon"], json::array({20, 20}));
    EXPECT_TRUE(b["iconAboveLabel"].get<bool>());
    EXPECT_EQ(b["font"], "11px");
    if (b["primary"].get<bool>()) {
      EXPECT_EQ(b["color"], ok);
      EXPECT_EQ(b["border"], "0px");
      EXPECT_EQ(b["bg"], "rgba(0, 0, 0, 0)");
      EXPECT_FALSE(b["stripe"].get<bool>());
    }
  }
  // The conversation scrolls; the bar stays where it is.
  ASSERT_TRUE(page(*wd,
                   "(() => { const s = document.querySelector('#reader .rin');"
                   " s.scrollTop = s.scrollHeight; return s.scrollTop > 0; })()") == true)
      << "the conversation does not scroll above the bar";
  EXPECT_EQ(toolbar()["box"], t["box"]);
}

// The template menu fills its list, tplList, with the saved templates; the two fixed entries
// follow.
TEST_F(ReaderLayout, TheTemplateMenuListsTheTemplatesInItsList) {
  ASSERT_TRUE(wd->press_keys({"c"}));
  ASSERT_TRUE(wait_page(*wd, "!!document.querySelector('[data-act=tpl]')"));
  click(*wd, "[data-act=tpl]");
  ASSERT_TRUE(wait_page(*wd, "!document.getElementById('tplm').hidden"));
  EXPECT_EQ(page(*wd, "document.getElementById('tplList').parentElement.id"), "tplm");
  EXPECT_EQ(page(*wd, "[...document.querySelectorAll('#tplList .tpli')].map(b => b.textContent.trim())"),
            json::array({"Follow-upChecking in"}));
  EXPECT_EQ(page(*wd, "[...document.querySelectorAll('#tplm [data-tpldo]')].map(b => b.textContent.trim())"),
            json::array({"Save this message as a template", "Manage templates"}));
  ASSERT_TRUE(wd->press_keys({kEscape}));
  ASSERT_TRUE(wait_page(*wd, "document.getElementById('tplm').hidden"));
  click(*wd, "[data-act=discard]");
}

// An open dialog covers everything under it, the conversation list's scroll bar too. The panes
// under it show no scroll bar while it is open and keep their scroll positions; in the painted
// window, scrolling the list under the shortcuts overview changes nothing inside the dialog.
TEST_F(ReaderLayout, DialogsCoverTheConversationListsScrollBar) {
  resize(1280);
  const std::string rows = "document.getElementById('rows')";
  ASSERT_TRUE(page(*wd, "(() => { const r = " + rows +
                            "; r.scrollTop = 300; return r.scrollHeight > 2 * r.clientHeight; })()") == true);
  struct Dialog {
    const char* name;
    const char* open;  // a click that opens it
    const char* overlay;
    bool painted;  // also compared in screenshots
  };
  for (const Dialog& d : {Dialog{"shortcuts", "#keysBtn", "m-keys", true},
                          Dialog{"setup", "#side [data-do=account]", "m-account", false}}) {
    SCOPED_TRACE(d.name);
    const std::string overlay = std::string("document.getElementById('") + d.overlay + "')";
    ASSERT_EQ(page(*wd, "getComputedStyle(" + rows + ").overflowY"), "auto");
    click(*wd, d.open);
    ASSERT_TRUE(wait_page(*wd, "!" + overlay + ".hidden"));
    ASSERT_TRUE(wait_page(*wd,
                          "document.getAnimations().filter(a => a.playState === 'running' &&"
                          " a.effect && a.effect.getTiming().iterations !== Infinity).length === 0"));
    // The dialog lies over the list's right edge, where its scroll bar runs.
    const json at = page(*wd, "(() => { const r = " + rows +
                                  ".getBoundingClientRect();"
                                  " const m = " +
                                  overlay +
                                  ".querySelector('.modal').getBoundingClientRect();"
                                  " return [Math.round(r.right - 4), Math.ceil(Math.max(r.top, m.top)) + 2,"
                                  " Math.floor(Math.min(r.bottom, m.bottom)) - 2,"
                                  " m.left < r.right - 8 && m.right > r.right]; })()");
    ASSERT_TRUE(at.is_array() && at[3] == true) << at;
    EXPECT_EQ(page(*wd,
                   "[...document.querySelectorAll('#side, #rows, #reader')]"
                   ".map(e => getComputedStyle(e).overflowY)"),
              json::array({"hidden", "hidden", "hidden"}));
    EXPECT_EQ(page(*wd, rows + ".scrollTop"), 300);
    if (d.painted) {
      const int x = at[0].get<int>(), top = at[1].get<int>(), bottom = at[2].get<int>();
      ASSERT_GT(bottom - top, 100) << at;
      std::vector<std::uint32_t> columns[2];
      for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(
            page(*wd,
                 "(() => { const r = " + rows + "; r.scrollTop = arguments[0] ? r.scrollHeight : 0; return true; })()",
                 json::array({i == 1})) == true);
        auto shot = screenshot(*wd);
        ASSERT_TRUE(shot);
        ASSERT_LT(bottom, shot->height());
        for (int y = top; y < bottom; ++y) columns[i].push_back(shot->at(x, y));
      }
      int differ = 0;
      for (std::size_t k = 0; k < columns[0].size(); ++k) differ += columns[0][k] != columns[1][k];
      EXPECT_EQ(differ, 0) << "pixels of the column x=" << x << " changed when the list scrolled under the dialog";
      ASSERT_TRUE(page(*wd, "(() => { " + rows + ".scrollTop = 300; return true; })()") == true);
    }
    ASSERT_TRUE(wd->press_keys({kEscape}));
    ASSERT_TRUE(wait_page(*wd, overlay + ".hidden"));
    EXPECT_EQ(page(*wd, "getComputedStyle(" + rows + ").overflowY"), "auto");
    EXPECT_EQ(page(*wd, rows + ".scrollTop"), 300);
  }
}

// Not a check: with TOVREL_SCREENSHOTS naming a folder, saves the reader with the conversation
// open at three widths in both themes for a person to look at.
TEST_F(ReaderLayout, Screenshots) {
  const char* dir = std::getenv("TOVREL_SCREENSHOTS");
  if (dir == nullptr || *dir == '\0') GTEST_SKIP() << "set TOVREL_SCREENSHOTS to a folder to take them";
  for (const std::string theme : {"light", "dark"}) {
    ASSERT_TRUE(wd->execute("document.documentElement.dataset.theme = arguments[0];", json::array({theme})));
    for (int width : {1400, 1000, 700}) {
      resize(width);
      open_planning();
      auto png = wd->screenshot();
      ASSERT_TRUE(png) << testing::describe(png.error());
      const std::string name = "reader-" + std::to_string(width) + "-" + theme;
      std::ofstream(std::filesystem::path(dir) / (name + ".png"), std::ios::binary) << *png;
      // The real window as the display shows it, through Gdk's capture of the root window.
      const std::string capture =
          "/usr/bin/python3 -c \"import gi, sys; gi.require_version('Gdk', '3.0'); from gi.repository import Gdk; "
          "w = Gdk.get_default_root_window(); "
          "Gdk.pixbuf_get_from_window(w, 0, 0, w.get_width(), w.get_height()).savev(sys.argv[1], 'png', [], [])\" '" +
          (std::filesystem::path(dir) / (name + "-window.png")).string() + "'";
      EXPECT_EQ(std::system(capture.c_str()), 0) << capture;
    }
  }
  ASSERT_TRUE(wd->execute("document.documentElement.dataset.theme = 'light';"));
}

}  // namespace
}  // namespace tovrel
