// The interface in the real program, driven through WebKitWebDriver as a person would use it:
// keys, clicks and drags on a store seeded with the program's own storage functions.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <thread>

#include "app/seed_mail.h"
#include "harness/page_suite.h"
#include "harness/program_page.h"
#include "harness/webdriver.h"

namespace tovrel {
namespace {

using nlohmann::json;
using testing::Home;
using testing::invoke;
using testing::kControl;
using testing::kEscape;
using testing::kShift;
using testing::Outcome;
using testing::SeedMessage;
using testing::SeedStore;
using testing::wait_until;
using testing::WebDriver;
using namespace std::chrono_literals;

// Read once when the program loads, so the stored messages and the start-up cache carry identical
// dates. Seeded dates are offsets back from it, such as kNow - 600 for ten minutes ago.
const std::int64_t kNow = std::time(nullptr);
constexpr std::int64_t kDay = 86400;

// What the page shows: the value of a JavaScript expression.
json page(WebDriver& wd, const std::string& expression, json args = json::array()) {
  // The text is wrapped in `return (...)`, so it must be a single expression; callers that need
  // statements pass a function that calls itself. The entries of `args` reach the script as
  // arguments[0], arguments[1] and so on.
  auto r = wd.execute("return (" + expression + ");", std::move(args));
  // A failed command comes back as a JSON string instead of stopping the test, so the caller's
  // comparison fails and prints the driver's message as the actual value.
  return r ? *r : json("webdriver: " + testing::describe(r.error()));
}

// Polls until the expression yields the JSON value true. A merely truthy result such as a string
// or an element does not count, which is why callers write `!!` or a comparison, and a driver
// error counts as not yet true until the timeout runs out.
bool wait_page(WebDriver& wd, const std::string& expression, std::chrono::milliseconds timeout = 10s) {
  return wait_until([&] { return page(wd, expression) == true; }, timeout);
}

// The row ids of the list in drawn order, and the checked and the open one.
json row_ids(WebDriver& wd) { return page(wd, "[...document.querySelectorAll('#rows .row')].map(r => r.dataset.id)"); }
// Same order as row_ids, top to bottom and not the order of ticking, so expected lists must be
// written in drawn order.
json checked_ids(WebDriver& wd) {
  return page(wd, "[...document.querySelectorAll('#rows .row.chk')].map(r => r.dataset.id)");
}
json open_id(WebDriver& wd) {
  return page(wd, "(document.querySelector('#rows .row.sel') || {dataset: {}}).dataset.id || null");
}

// The centre of the first element matching `css`, in the page's coordinates.
std::pair<int, int> centre(WebDriver& wd, const std::string& css) {
  // Precondition: something on the page matches `css`. Without a match the script throws, page()
  // returns a string, and reading r[0] as a number below throws in turn. Math.round gives whole
  // pixels, so a box at left 10 with width 25 yields 23.
  json r = page(wd,
                "(() => { const b = document.querySelector(arguments[0]).getBoundingClientRect();"
                " return [Math.round(b.left + b.width / 2), Math.round(b.top + b.height / 2)]; })()",
                json::array({css}));
  return {r[0].get<int>(), r[1].get<int>()};
}

// Clicks by coordinates and not by element, so whatever lies on top at that point gets the click,
// as with a real mouse. The fatal assertion leaves only this helper: the calling test records the
// failure and goes on with its next line.
void click(WebDriver& wd, const std::string& css, const std::vector<std::string>& modifiers = {}) {
  auto [x, y] = centre(wd, css);
  auto r = wd.click_at(x, y, modifiers);
  ASSERT_TRUE(r) << css << ": " << testing::describe(r.error());
}

// Sends the keys in the order given to whatever has the focus, so the same letter is a shortcut on
// the page and text in the search field. As in click(), a failure here does not end the calling
// test.
void keys(WebDriver& wd, const std::vector<std::string>& keys, const std::vector<std::string>& modifiers = {}) {
  auto r = wd.press_keys(keys, modifiers);
  ASSERT_TRUE(r) << testing::describe(r.error());
}

// Ids hold a colon between account and thread, so the attribute value has to be quoted for the
// selector to be valid.
std::string row_css(const std::string& id) { return "#rows .row[data-id=\"" + id + "\"]"; }

// ---- the seeded mailbox ----

// Two accounts; six inbox conversations, one starred, two unread, one whose sender's name is
// markup; one each archived, in spam and in the trash, and a folder of Work's.
struct Mailbox {
  // In the order of creation: index 0 is Work and index 1 is Home. The tests rely on these
  // positions.
  std::vector<std::int64_t> accounts;
  std::map<std::string, std::string> ids;  // short name -> ConvId
  json boot;                               // a start-up cache holding the inbox as the store does
};

// If the page inserted this name as markup, the broken image would run its handler and set
// window.__ran to 1. The snippet of the same message would set it to 2, so the value tells which
// of the two ran.
const std::string kMarkupName = "<img src=x onerror=\"window.__ran=1\">Eve";

// Fills the store, then derives from the same messages the ids and the cache that the tests
// compare with. The store is a local object and is gone when the function returns, before the
// fixture starts the program on the same folder.
Mailbox seed_mailbox(const std::filesystem::path& data_dir) {
  SeedStore store(data_dir);
  Mailbox box;
  box.accounts = store.accounts({{"Work", "anna@work.example", "#3b82f6"}, {"Home", "anna@home.example", "#10b981"}});
  const std::int64_t work = box.accounts[0], home = box.accounts[1];
  store.folders(work, {{"INBOX", "inbox", "/"},
                       {"INBOX/Projects", "other", "/"},
                       {"Archive", "archive", "/"},
                       {"Junk", "junk", "/"},
                       {"Trash", "trash", "/"}});
  store.folders(home, {{"INBOX", "inbox", "/"}, {"Junk", "junk", "/"}});
  struct Conv {
    std::string key;
    SeedMessage m;
  };
  // The trailing flags are seen, starred and attachment, and entries that leave them out rely on
  // the defaults. The six inbox entries stand first and newest first, and the nine entries take up
  // indexes 0 to 8 of `messages` below, so adding or removing one shifts the index of the reply
  // used for the cache.
  const std::vector<Conv> convs = {
      {"report",
       {work, "INBOX", "inbox", "report@x", "", "Maria Jensen", "maria@x.example", "Quarterly report draft",
        "Here is the first version of the report.", kNow - 600, false, false, true}},
      {"bike",
       {home, "INBOX", "inbox", "bike@x", "", "Bike shop", "shop@x.example", "Your bike is ready",
        "The repair is done.", kNow - 3600, true, true}},
      {"offsite",
       {work, "INBOX", "inbox", "offsite@x", "", "Tom Berger", "tom@x.example", "Offsite planning",
        "Shall we book the room?", kNow - 7200, false}},
      {"library",
       {home, "INBOX", "inbox", "library@x", "", "Library", "lib@x.example", "Books due next week",
        "Two items are due on Monday.", kNow - kDay - 60}},
      {"markup",
       {work, "INBOX", "inbox", "markup@x", "", kMarkupName, "eve@x.example", "A <b>bold</b> subject",
        "Snippet <script>window.__ran=2</script>", kNow - 2 * kDay}},
      {"news",
       {work, "INBOX", "inbox", "news@x", "", "Newsletter", "news@x.example", "This week in design",
        "Ten articles we liked.", kNow - 9 * kDay}},
      {"invoice",
       {work, "Archive", "archive", "invoice@x", "", "Billing", "bill@x.example", "Old invoice", "Paid, thank you.",
        kNow - 20 * kDay}},
      {"prize",
       {home, "Junk", "junk", "prize@x", "", "Prize desk", "win@x.example", "You won", "Claim now.", kNow - 3 * kDay}},
      {"old",
       {work, "Trash", "trash", "old@x", "", "Old friend", "old@x.example", "Deleted hello", "Bye.", kNow - 4 * kDay}},
  };
  std::vector<SeedMessage> messages;
  for (const Conv& c : convs) messages.push_back(c.m);
  // The offsite thread has a reply that also lies in the Projects folder.
  messages.push_back({work, "INBOX", "inbox", "offsite-2@x", "offsite@x", "Tom Berger", "tom@x.example",
                      "Re: Offsite planning", "The 14th works.", kNow - 7100, false});
  // The same message id as the entry before, in a second folder: one message in two places. The
  // conversation therefore counts two messages, not three, while it is listed under both the inbox
  // and Projects.
  messages.push_back({work, "INBOX/Projects", "other", "offsite-2@x", "offsite@x", "Tom Berger", "tom@x.example",
                      "Re: Offsite planning", "The 14th works.", kNow - 7100, false});
  store.messages(messages);
  // Ids can be built only now, because thread_of looks up the thread of a message already stored.
  // The result has the form account:thread, for example 1:abc for account 1 and thread abc.
  for (const Conv& c : convs) {
    box.ids[c.key] = std::to_string(c.m.account) + ":" + store.thread_of(c.m.message_id);
  }

  // The start-up cache the page would have written on an earlier run: the inbox newest first.
  auto row = [&](const std::string& key, const SeedMessage& m, int count) {
    // One row in the form the page keeps in its cache. It needs box.ids to be filled first, since
    // a key not yet there would be inserted with an empty id. `unread` is the reverse of the
    // stored seen flag.
    return json{{"id", box.ids[key]},     {"acc", m.account},
                {"from", m.from_name},    {"email", m.from_email},
                {"subject", m.subject},   {"snippet", m.text},
                {"date", m.date},         {"count", count},
                {"unread", !m.seen},      {"pinned", m.flagged},
                {"attach", m.attachment}, {"state", "inbox"},
                {"snooze", ""},           {"cc", ""},
                {"draft", false},         {"labels", json::array()}};
  };
  json rows = json::array();
  // Lists the keys in the cache's order, newest first and with no regard to stars, so report (600
  // s old) precedes bike (3600 s old).
  for (const std::string key : {"report", "bike", "offsite", "library", "markup", "news"}) {
    // The offsite row shows its latest message, so it takes the reply at index 9, the first one
    // added after the nine conversations, with a count of 2. The reply's date, kNow - 7100, still
    // places the row between bike and library.
    for (const Conv& c : convs)
      if (c.key == key) rows.push_back(row(key, key == "offsite" ? messages[9] : c.m, key == "offsite" ? 2 : 1));
  }
  json accounts = json::array();
  accounts.push_back({{"id", work}, {"name", "Work"}, {"email", "anna@work.example"}, {"color", "#3b82f6"}});
  accounts.push_back({{"id", home}, {"name", "Home"}, {"email", "anna@home.example"}, {"color", "#10b981"}});
  // The numbers must agree with the seeded messages: six in the inbox, bike starred, prize in
  // spam. Unread counts are keyed by account id as text; report and offsite make 2 for Work, and
  // Home has no entry because nothing of its own is unread.
  box.boot = {{"accounts", accounts},
              {"counts",
               {{"inbox", 6},
                {"pinned", 1},
                {"snoozed", 0},
                {"done", 0},
                {"drafts", 0},
                {"sent", 0},
                {"spam", 1},
                {"unread", {{std::to_string(work), 2}}}}},
              {"res", {{"global", false}, {"convs", rows}, {"total", 6}, {"exact", true}}}};
  return box;
}

// One program on the seeded mailbox for the whole suite; each test leaves the page as the
// inbox of all accounts with nothing open, checked or typed.
class MailPage : public testing::PageSuite<MailPage> {
 protected:
  // Static because the suite shares a single program and page: it is filled once in SetUpTestSuite
  // and read by each test through its ids and accounts.
  static inline Mailbox box;

  // Order matters: the store is seeded before the program opens it, and the cache is written only
  // once a page exists to hold localStorage. The reload then makes the page start with that cache
  // in place.
  static void SetUpTestSuite() {
    box = seed_mailbox(make_home().data_dir());
    // The window is wide enough for the layout with the full sidebar, which several tests depend
    // on. When the program does not start there is no page to prepare, so the set-up ends here.
    if (!start({.window = std::pair{1280, 780}})) return;
    // The page of an earlier run left its start-up cache behind.
    (void)wd->execute(
        "localStorage.setItem('tovrel-boot', arguments[0]); localStorage.removeItem('mail-recent');"
        " location.reload();",
        json::array({box.boot.dump()}));
    // Waiting for the six rows keeps the first test from looking at a half-loaded page. The recent
    // searches were removed in the same script, so the search test can expect a drop-down without
    // them.
    if (!wd->wait_for_page() || !wait_page(*wd, "document.querySelectorAll('#rows .row').length === 6"))
      fail_start("the seeded inbox did not show after the reload");
  }
  // Runs after a failed test too, so it cannot assume how far the test got. It does not undo view
  // switches, account filters, frame styles or the window size; tests that change those put them
  // back themselves.
  void TearDown() override {
    if (!wd) return;
    (void)wd->execute("document.activeElement && document.activeElement.blur();");
    // One Esc takes back one thing, such as a tick, a dialog or the text of a search, so several
    // presses are needed to unwind what a test may have left. The focus was removed first so that
    // the presses reach the page and not a field.
    for (int i = 0; i < 4; ++i) (void)wd->press_keys({kEscape});
  }
};

TEST_F(MailPage, ShowsTheInboxOfTheLastRunBeforeTheStoreAnswersWithOutsideTextEscaped) {
  // The cache lists report before bike, but the page draws starred rows as a group of their own at
  // the top, so bike comes first and the rest follow newest first.
  EXPECT_EQ(row_ids(*wd), json::array({box.ids["bike"], box.ids["report"], box.ids["offsite"], box.ids["library"],
                                       box.ids["markup"], box.ids["news"]}));
  EXPECT_EQ(page(*wd, "document.querySelector('#rows .grp span').textContent"), "Starred");
  EXPECT_EQ(page(*wd, "[...document.querySelectorAll('#side .acc .an .t')].map(e => e.textContent)"),
            json::array({"Work", "Home"}));
  EXPECT_EQ(page(*wd, "document.querySelector('#side [data-view=inbox] .cnt').textContent"), "6");
  // The splash went as soon as the cached rows were drawn, long before its 5 s fallback.
  EXPECT_TRUE(wait_page(*wd, "!document.getElementById('splash')", 2s));
  // The sender's name and the subject are shown as text; nothing of them ran or became markup.
  EXPECT_EQ(page(*wd, "document.querySelector(arguments[0] + ' .from').textContent",
                 json::array({row_css(box.ids["markup"])})),
            kMarkupName);
  // Checks the elements as well as window.__ran below, because a script element inserted through
  // innerHTML does not run and would otherwise go unnoticed.
  EXPECT_EQ(page(*wd, "document.querySelectorAll('#rows img, #rows script, #rows b').length"), 0);
  EXPECT_EQ(page(*wd, "window.__ran === undefined"), true);
}

// Icons are empty SVG elements painted through the mask of their key's drawing: every icon on
// the page has its mask, and a starred row's star shows the filled drawing, another the outline.
TEST_F(MailPage, EveryIconIsPaintedThroughTheMaskOfItsDrawing) {
  // For each icon the script returns its class and a flag that is true only if the element has no
  // children and its computed mask is a url(...). An icon whose mask is `none` gives false, and
  // the class names it in the failure message.
  const json icons = page(*wd,
                          "[...document.querySelectorAll('svg.ic')].map(e => { const s = getComputedStyle(e);"
                          " return [e.getAttribute('class'), e.childElementCount === 0 && (s.maskImage || "
                          "s.webkitMaskImage).startsWith('url(')]; })");
  ASSERT_TRUE(icons.is_array()) << icons;
  // Without a lower bound, a page with no icons at all would pass the loop below.
  EXPECT_GT(icons.size(), 20u);
  for (const json& icon : icons) EXPECT_TRUE(icon[1].get<bool>()) << icon[0];
  const json stars =
      page(*wd,
           "['.star.on', '.star:not(.on)'].map(s => { const e = document.querySelector('#rows ' + s + ' .ic');"
           " return e ? getComputedStyle(e).maskImage || getComputedStyle(e).webkitMaskImage : null; })");
  // Both stars must have been found: a null for a missing one would differ from the other's mask
  // and let the comparison below pass for the wrong reason.
  ASSERT_TRUE(stars[0].is_string() && stars[1].is_string()) << stars;
  EXPECT_NE(stars[0], stars[1]);
}

// Follows the drawn order bike, report, offsite, library, markup, news, so the first row is the
// starred one. From offsite, one k leads to report; two more and a capital K reach bike and stay
// there.
TEST_F(MailPage, JAndKWalkTheRowsXTicksAndEscUnticks) {
  keys(*wd, {"j"});
  EXPECT_EQ(open_id(*wd), box.ids["bike"]);  // the first row when none is open
  keys(*wd, {"j", "j"});
  EXPECT_EQ(open_id(*wd), box.ids["offsite"]);
  keys(*wd, {"k"});
  EXPECT_EQ(open_id(*wd), box.ids["report"]);
  keys(*wd, {"k", "k", "K"});
  EXPECT_EQ(open_id(*wd), box.ids["bike"]);  // stays on the first
  // Five steps lead from the first of six rows to the last; the other three presses show that j
  // neither wraps around nor closes the row.
  for (int i = 0; i < 8; ++i) keys(*wd, {"j"});
  EXPECT_EQ(open_id(*wd), box.ids["news"]);  // stays on the last

  // x acts on the open row, here news, which the walk above left open.
  keys(*wd, {"x"});
  EXPECT_EQ(checked_ids(*wd), json::array({box.ids["news"]}));
  EXPECT_EQ(page(*wd, "document.querySelector('#ltitle .tt').textContent"), "1 selected");
  EXPECT_EQ(page(*wd, "[...document.querySelectorAll('#chips [data-bulk]')].map(b => b.textContent)"),
            json::array({"Done", "Snooze", "Star", "Label", "Spam", "Delete", "Clear"}));
  keys(*wd, {kEscape});
  EXPECT_EQ(checked_ids(*wd), json::array());
  EXPECT_EQ(page(*wd, "document.querySelector('#ltitle .tt').textContent"), "Inbox");
}

TEST_F(MailPage, CtrlClickTicksAndShiftClickTicksTheRangeFromTheAnchor) {
  click(*wd, row_css(box.ids["report"]) + " .subj", {kControl});
  EXPECT_EQ(checked_ids(*wd), json::array({box.ids["report"]}));
  // The range runs from report, ticked last with Ctrl, to the clicked row in drawn order. That
  // takes in offsite and library and leaves out bike above it and news below.
  click(*wd, row_css(box.ids["markup"]) + " .subj", {kShift});
  EXPECT_EQ(checked_ids(*wd),
            json::array({box.ids["report"], box.ids["offsite"], box.ids["library"], box.ids["markup"]}));
  // Ctrl again takes one out; the anchor moves to it.
  click(*wd, row_css(box.ids["offsite"]) + " .subj", {kControl});
  EXPECT_EQ(checked_ids(*wd), json::array({box.ids["report"], box.ids["library"], box.ids["markup"]}));
  click(*wd, "#chips [data-bulk=clear]");
  EXPECT_EQ(checked_ids(*wd), json::array());
  // A plain click opens the row and ticks nothing.
  click(*wd, row_css(box.ids["library"]) + " .subj");
  EXPECT_EQ(open_id(*wd), box.ids["library"]);
  EXPECT_EQ(checked_ids(*wd), json::array());
}

// Drags Work below Home and back again, checking each time the order on the page, so that later
// tests find Work first as seeded.
TEST_F(MailPage, DraggingAnAccountPutsItWhereItIsDropped) {
  const json names = page(*wd, "[...document.querySelectorAll('#side .acc .an .t')].map(e => e.textContent)");
  ASSERT_EQ(names, json::array({"Work", "Home"}));
  auto [wx, wy] = centre(*wd, "#side .acc[data-acc=\"" + std::to_string(box.accounts[0]) + "\"] .an");
  auto [hx, hy] = centre(*wd, "#side .acc[data-acc=\"" + std::to_string(box.accounts[1]) + "\"] .an");
  // The drop point lies 16 px below the middle of Home's name, on the far side of it, so Work
  // lands after Home and not before it.
  ASSERT_TRUE(wd->drag(wx, wy, hx, hy + 16));
  ASSERT_TRUE(wait_page(
      *wd, "[...document.querySelectorAll('#side .acc .an .t')].map(e => e.textContent).join() === 'Home,Work'"));
  // Asks the back end as well, since the page alone would look right even if the new order had not
  // been stored.
  Outcome stored = invoke(*wd, "get_accounts");
  ASSERT_TRUE(stored.ok) << stored;
  EXPECT_EQ(stored.value[0]["name"], "Home");
  EXPECT_EQ(stored.value[1]["name"], "Work");
  EXPECT_EQ(page(*wd, "document.querySelectorAll('#side .acc.dragging, #side .acc.dropb, #side .acc.dropa').length"),
            0);
  // The click after the drag was swallowed: no account became the filter.
  EXPECT_EQ(page(*wd, "document.querySelectorAll('#side .acc.cur').length"), 0);

  // Back again; a press that moves less than 6 px is a click on the account.
  std::tie(hx, hy) = centre(*wd, "#side .acc[data-acc=\"" + std::to_string(box.accounts[1]) + "\"] .an");
  std::tie(wx, wy) = centre(*wd, "#side .acc[data-acc=\"" + std::to_string(box.accounts[0]) + "\"] .an");
  ASSERT_TRUE(wd->drag(hx, hy, wx, wy + 16));
  ASSERT_TRUE(wait_page(
      *wd, "[...document.querySelectorAll('#side .acc .an .t')].map(e => e.textContent).join() === 'Work,Home'"));
  std::tie(wx, wy) = centre(*wd, "#side .acc[data-acc=\"" + std::to_string(box.accounts[0]) + "\"] .an");
  // Moves 4 px, under the 6 px limit, so the press counts as a click and makes Work the current
  // account.
  ASSERT_TRUE(wd->drag(wx, wy, wx, wy + 4, 2));
  EXPECT_TRUE(wait_page(
      *wd, "!!document.querySelector('#side .acc.cur[data-acc=\"" + std::to_string(box.accounts[0]) + "\"]')"));
  // Lifts the filter again. An account left as the filter would hide Home's conversations from the
  // tests that follow.
  click(*wd, "#side [data-accall]");
  EXPECT_TRUE(wait_page(*wd, "document.querySelector('#side [data-accall]').classList.contains('cur')"));
}

TEST_F(MailPage, CheckingForNewMailMarksSyncedAccountsAtOnce) {
  // The seeded accounts' engines report on their own; so the statuses the back end would send
  // and the press are one step here, which no event of theirs can come between.
  const std::string synced_then = R"((() => {
    for (const acc of arguments[0]) window.tovrel.__emit('status', { acc, state: 'ok', done: 0, total: 0, message: '' });
    const before = document.querySelector('#sbar .smain').textContent;
    PRESS;
    return [before, document.querySelector('#sbar .smain').textContent, document.getElementById('sbar').className];
  })())";
  // Puts one way of pressing into the script in place of the marker, whose five letters are the 5
  // given to replace(). JavaScript runs a script to its end before it handles other events, so the
  // status text read before and after the press belongs to the same moment.
  auto replace = [&](const std::string& press) {
    std::string script = synced_then;
    script.replace(script.find("PRESS"), 5, press);
    // The list of accounts is wrapped in another array so that the whole list arrives as
    // arguments[0] and not one id per argument.
    return page(*wd, script, json::array({box.accounts}));
  };
  const json want = json::array({"All accounts synced", "Checking for new mail…", "sbar syncing"});
  // Three ways to the same action: the button, the g key and the link in the status bar. Each run
  // first reports the accounts as synced, which clears the syncing state the previous run left.
  // The key is a made-up event because a driver key press would be a separate command.
  EXPECT_EQ(replace("document.getElementById('refreshBtn').click()"), want);
  EXPECT_EQ(replace("document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'g', bubbles: true }))"), want);
  EXPECT_EQ(replace("document.querySelector('#sbar [data-do=refresh]').click()"), want);
}

// Tries three ways in, the ? key, the button and the sidebar entry, and three ways out, Esc, the
// close button and the backdrop, checking the dialog's hidden property after each step.
TEST_F(MailPage, QuestionMarkOpensTheKeyboardOverviewAndEscClosesIt) {
  keys(*wd, {"?"});
  ASSERT_TRUE(wait_page(*wd, "!document.getElementById('m-keys').hidden"));
  EXPECT_EQ(page(*wd, "[...document.querySelectorAll('#keysGrid .kcell > span:first-child')].map(e => e.textContent)"),
            json::array({"Mark as done (archive)",
                         "Search",
                         "Snooze",
                         "Next / previous",
                         "Star / unstar",
                         "Compose",
                         "Reply",
                         "Reply all",
                         "Forward",
                         "Mark as spam",
                         "Delete",
                         "Mark unread",
                         "Send message",
                         "Undo last action",
                         "Toggle light / dark",
                         "Select conversation",
                         "Select a range",
                         "Check for new mail",
                         "Close / back",
                         "This overview"}));
  // textContent joins the key caps and the word between them without spaces, so Ctrl K or / reads
  // as one run of characters.
  EXPECT_EQ(page(*wd, "[...document.querySelectorAll('#keysGrid .kcell')][1].querySelector('.kk').textContent"),
            "CtrlKor/");
  // Every letter is ignored while it is open.
  const json open_before = open_id(*wd);
  keys(*wd, {"j"});
  EXPECT_EQ(open_id(*wd), open_before);
  keys(*wd, {kEscape});
  EXPECT_EQ(page(*wd, "document.getElementById('m-keys').hidden"), true);

  click(*wd, "#keysBtn");
  EXPECT_EQ(page(*wd, "document.getElementById('m-keys').hidden"), false);
  click(*wd, "#m-keys [data-close]");
  EXPECT_EQ(page(*wd, "document.getElementById('m-keys').hidden"), true);
  click(*wd, "#side [data-do=keys]");
  EXPECT_EQ(page(*wd, "document.getElementById('m-keys').hidden"), false);
  ASSERT_TRUE(wd->click_at(5, 5));  // the backdrop
  EXPECT_EQ(page(*wd, "document.getElementById('m-keys').hidden"), true);
}

// The theme lives in three places: the attribute on the document, localStorage and the back end's
// preferences. The first two are checked right after the key; the preference is polled because it
// arrives there on its own time. The capital D restores the theme found at the start.
TEST_F(MailPage, DTogglesTheThemeAndStoresIt) {
  const json before = page(*wd, "document.documentElement.dataset.theme");
  const std::string other = before == "dark" ? "light" : "dark";
  keys(*wd, {"d"});
  EXPECT_EQ(page(*wd, "document.documentElement.dataset.theme"), other);
  EXPECT_EQ(page(*wd, "localStorage.getItem('tovrel-theme')"), other);
  EXPECT_TRUE(wait_until([&] { return invoke(*wd, "get_prefs").value.value("theme", "") == other; }));
  keys(*wd, {"D"});
  EXPECT_EQ(page(*wd, "document.documentElement.dataset.theme"), before);
  EXPECT_TRUE(wait_until([&] { return invoke(*wd, "get_prefs").value.value("theme", "") == before; }));
}

TEST_F(MailPage, SearchBoxTokensDropDownAndRecentSearches) {
  const json open_before = open_id(*wd);
  keys(*wd, {"/"});
  ASSERT_EQ(page(*wd, "document.activeElement.id"), "q");
  // Reads the computed style, so the test sees whether the drop-down is displayed whichever rule
  // or class decides it.
  const std::string dropShown = "getComputedStyle(document.getElementById('sdrop')).display !== 'none'";
  EXPECT_EQ(page(*wd, dropShown), true);
  // Takes only the first child node of each heading, so anything else inside a heading stays out
  // of the comparison. There is no heading for recent searches yet, as the set-up removed them.
  EXPECT_EQ(page(*wd, "[...document.querySelectorAll('#sdrop .shd')].map(e => e.firstChild.textContent)"),
            json::array({"Account", "Show", "In"}));

  keys(*wd, {"i", "s", ":", "u", "n", "r", "e", "a", "d"});
  EXPECT_EQ(page(*wd, dropShown), true);  // operators only
  EXPECT_EQ(page(*wd, "!!document.querySelector('#sdrop [data-tok=\"is:unread\"].on')"), true);
  EXPECT_EQ(page(*wd, "document.getElementById('sbox').classList.contains('has')"), true);
  // Keys typed in the field are no shortcuts.
  EXPECT_EQ(open_id(*wd), open_before);

  keys(*wd, {" ", "m", "a", "r", "c", "h"});
  EXPECT_EQ(page(*wd, dropShown), false);  // free text hides the drop-down
  EXPECT_EQ(page(*wd, "document.getElementById('sbox').classList.contains('typing')"), true);
  // Recorded once the typing paused for 1.5 s.
  EXPECT_TRUE(wait_page(*wd, "localStorage.getItem('mail-recent') === JSON.stringify(['is:unread march'])", 5s));

  // Esc in the field with text clears it; a second Esc takes the focus away.
  keys(*wd, {kEscape});
  EXPECT_EQ(page(*wd, "document.getElementById('q').value"), "");
  EXPECT_EQ(page(*wd, "document.getElementById('sbox').classList.contains('typing')"), false);

  // Ctrl K selects the text; a chip toggles its token; the recent entry puts its text back.
  keys(*wd, {"k"}, {kControl});
  ASSERT_EQ(page(*wd, "document.activeElement.id"), "q");
  click(*wd, "#sdrop [data-tok=\"has:attachment\"]");
  EXPECT_EQ(page(*wd, "document.getElementById('q').value"), "has:attachment");
  EXPECT_EQ(page(*wd, "document.activeElement.id"), "q");
  click(*wd, "#sdrop [data-tok=\"has:attachment\"]");
  EXPECT_EQ(page(*wd, "document.getElementById('q').value"), "");
  // The entry recorded earlier in this test outlived the clearing of the field, and choosing it
  // brings back operator and free text together.
  click(*wd, "#sdrop [data-recent]");
  EXPECT_EQ(page(*wd, "document.getElementById('q').value"), "is:unread march");
  keys(*wd, {kEscape});
  keys(*wd, {"k"}, {kControl});
  // Esc had emptied the field, so selecting its text gives the range 0 to 0.
  EXPECT_EQ(page(*wd, "[document.getElementById('q').selectionStart, document.getElementById('q').selectionEnd]"),
            json::array({0, 0}));
  // Removing the entry.
  ASSERT_TRUE(wd->execute("document.querySelector('#sdrop .rdel').style.visibility = 'visible';"));
  click(*wd, "#sdrop .rdel");
  // Removing the last entry leaves an empty list in storage, not a missing key.
  EXPECT_EQ(page(*wd, "localStorage.getItem('mail-recent')"), "[]");
  EXPECT_EQ(page(*wd, "document.querySelectorAll('#sdrop [data-recent]').length"), 0);
}

TEST_F(MailPage, TheLayoutFollowsTheFramesWidth) {
  struct Case {
    int width;
    std::string layout;
  };
  // Pairs on either side of each limit: up to 760 px is narrow, 761 to 1100 is the rail, and from
  // 1101 the full sidebar shows.
  const Case cases[] = {{760, "narrow"}, {761, "rail"}, {1100, "rail"}, {1101, "wide"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    // Sets the width of the frame and leaves the window alone, so the layout has to respond to the
    // frame itself.
    ASSERT_TRUE(
        wd->execute("document.getElementById('frame').style.width = arguments[0] + 'px';", json::array({c.width})));
    // Collects the visible traits of the layout in one object. An absolutely positioned sidebar is
    // reported as a drawer, since its width then says nothing about the split; otherwise its width
    // in pixels is returned.
    const json seen = page(*wd, R"((() => {
      const side = getComputedStyle(document.getElementById('side'));
      const shown = (id) => getComputedStyle(document.getElementById(id)).display !== 'none';
      return { side: side.position === 'absolute' ? 'drawer' : document.getElementById('side').offsetWidth,
               menu: shown('menuBtn'), keys: shown('keysBtn'), handle: shown('rzSide') };
    })())");
    if (c.layout == "narrow") {
      EXPECT_EQ(seen, (json{{"side", "drawer"}, {"menu", true}, {"keys", false}, {"handle", false}}));
    } else if (c.layout == "rail") {
      EXPECT_EQ(seen, (json{{"side", 56}, {"menu", false}, {"keys", true}, {"handle", false}}));
    } else {
      EXPECT_EQ(seen, (json{{"side", 232}, {"menu", false}, {"keys", true}, {"handle", true}}));
    }
  }
  // The list's default width: 34 % of the split within 360 to 480 px; a stored width that
  // leaves the reader less than 360 px is cut.
  const struct {
    // The frame is 232 px of sidebar plus the split. 34 % of 1200 is 408; of 1600 it is 544, held
    // to 480; of 900 it is 306, raised to 360. A stored 1000 px in a split of 1200 becomes 840,
    // which leaves the reader its 360.
    int frame;
    std::string stored;
    int list;
  } widths[] = {{232 + 1200, "", 408}, {232 + 1600, "", 480}, {232 + 900, "", 360}, {232 + 1200, "1000px", 840}};
  for (const auto& w : widths) {
    SCOPED_TRACE(w.frame);
    ASSERT_TRUE(wd->execute(
        "const f = document.getElementById('frame'); f.style.width = arguments[0] + 'px';"
        " if (arguments[1]) f.style.setProperty('--w-list', arguments[1]); else f.style.removeProperty('--w-list');",
        json::array({w.frame, w.stored})));
    EXPECT_EQ(page(*wd, "document.getElementById('list').offsetWidth"), w.list);
  }
  // The frame's styles would stay for the rest of the suite, as TearDown does not touch them.
  ASSERT_TRUE(wd->execute(
      "const f = document.getElementById('frame'); f.style.width = ''; f.style.removeProperty('--w-list');"));
}

TEST_F(MailPage, PaneHandlesResizeWithinTheirLimitsAndADoubleClickResets) {
  const int frame = page(*wd, "document.getElementById('frame').clientWidth").get<int>();
  ASSERT_GT(frame, 1100) << "needs the wide layout";
  auto [lx, ly] = centre(*wd, "#rzList");
  // Pulls the handle almost to the frame's right edge, far past the limit, so the width checked
  // below comes from the limit and not from the pointer.
  ASSERT_TRUE(wd->drag(lx, ly, frame - 10, ly));
  const int list_left =
      page(*wd, "Math.round(document.getElementById('list').getBoundingClientRect().left)").get<int>();
  // Dragging stops while 380 px remain to the right of the list. With a frame of 1280 px and the
  // list starting at 232, that gives 668.
  EXPECT_EQ(page(*wd, "document.getElementById('list').offsetWidth"), frame - list_left - 380);
  EXPECT_EQ(page(*wd, "JSON.parse(localStorage.getItem('mail-widths')).list"), frame - list_left - 380);

  auto [sx, sy] = centre(*wd, "#rzSide");
  // Pulls the sidebar's edge to 20 px; it stops at its smallest width, 190. The list keeps the
  // width stored just before, so storage now holds both.
  ASSERT_TRUE(wd->drag(sx, sy, 20, sy));
  EXPECT_EQ(page(*wd, "document.getElementById('side').offsetWidth"), 190);
  EXPECT_EQ(page(*wd, "JSON.parse(localStorage.getItem('mail-widths'))"),
            (json{{"side", 190}, {"list", frame - list_left - 380}}));

  for (const std::string handle : {"#rzList", "#rzSide"}) {
    ASSERT_TRUE(
        wd->execute("document.querySelector(arguments[0]).dispatchEvent(new MouseEvent('dblclick', {bubbles: true}));",
                    json::array({handle})));
  }
  // Each double click drops its own entry, so after both the stored object is empty and the
  // sidebar is back at its default of 232 px.
  EXPECT_EQ(page(*wd, "localStorage.getItem('mail-widths')"), "{}");
  EXPECT_EQ(page(*wd, "document.getElementById('side').offsetWidth"), 232);
}

TEST_F(MailPage, TooltipsShowTheirKeyAsACapAfterAPause) {
  auto [x, y] = centre(*wd, "#refreshBtn");
  // Rests the pointer away from the button first, so that the next move enters it even if an
  // earlier test left the pointer there.
  ASSERT_TRUE(wd->hover(x - 40, y + 300));
  ASSERT_TRUE(wd->hover(x, y));
  ASSERT_TRUE(wait_page(*wd, "!document.getElementById('tip').hidden", 3s));
  EXPECT_EQ(page(*wd, "document.getElementById('tip').firstChild.textContent"), "Check for new mail");
  EXPECT_EQ(page(*wd, "document.querySelector('#tip kbd').textContent"), "G");
  // A title attribute would make the browser show its own tooltip as well.
  EXPECT_EQ(page(*wd, "document.getElementById('refreshBtn').hasAttribute('title')"), false);
  // Shift on its own is enough to hide the tip: a key press does it, without the pointer leaving
  // the button.
  keys(*wd, {kShift});
  EXPECT_EQ(page(*wd, "document.getElementById('tip').hidden"), true);
}

// ---- with the back end's list commands ----

TEST_F(MailPage, EveryViewShowsItsRowsTitleAndEmptyText) {
  struct Case {
    std::string view;
    std::string title;
    json rows;          // ids, or null for the empty state
    std::string empty;  // its title
  };
  // A null in `rows` selects the empty-state checks. The inbox comes last so that the loop ends on
  // the view the other tests start from.
  const Case cases[] = {
      {"pinned", "Starred", json::array({box.ids["bike"]}), ""},
      {"snoozed", "Snoozed", nullptr, "Nothing snoozed"},
      {"done", "Archived", json::array({box.ids["invoice"]}), ""},
      {"drafts", "Drafts", nullptr, "No drafts"},
      {"sent", "Sent", nullptr, "No sent mail"},
      {"spam", "Spam", json::array({box.ids["prize"]}), ""},
      {"trash", "Trash", json::array({box.ids["old"]}), ""},
      {"inbox", "Inbox",
       json::array({box.ids["bike"], box.ids["report"], box.ids["offsite"], box.ids["library"], box.ids["markup"],
                    box.ids["news"]}),
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.view);
    click(*wd, "#side [data-view=" + c.view + "]");
    // The mark in the sidebar moves as soon as the view is chosen, while the rows may still be on
    // their way; the checks below therefore wait for the rows separately.
    ASSERT_TRUE(wait_page(*wd, "document.querySelector('#side [data-view=" + c.view + "]').classList.contains('cur')"));
    if (c.rows.is_null()) {
      ASSERT_TRUE(wait_page(*wd, "!!document.querySelector('#rows .empty')"))
          << page(*wd, "document.getElementById('rows').innerHTML.slice(0, 400)");
      EXPECT_EQ(page(*wd, "document.querySelector('#rows .etitle').textContent"), c.empty);
      EXPECT_EQ(page(*wd, "document.getElementById('rows').className"), "rows isempty aurora");
    } else {
      ASSERT_TRUE(wait_until([&] { return row_ids(*wd) == c.rows; })) << row_ids(*wd);
    }
    EXPECT_EQ(page(*wd, "document.querySelector('#ltitle .tt').textContent"), c.title);
  }
  EXPECT_EQ(page(*wd, "document.querySelector('#rows .grp span').textContent"), "Starred");
  // Counts only for the inbox, snoozed and drafts.
  EXPECT_EQ(
      page(*wd, "[...document.querySelectorAll('#side .views .cnt')].map(e => e.closest('[data-view]').dataset.view)"),
      json::array({"inbox"}));
  EXPECT_EQ(page(*wd, "document.querySelector('#ltitle .lcount').textContent"), "6 conversations");
}

// A view switch moves the current mark on the sidebar's drawn entries and leaves the reader's
// empty pane as it was drawn: each element keeps a property set on it before, which a new
// drawing would not carry.
TEST_F(MailPage, AViewSwitchMovesTheSidebarsMarkAndKeepsWhatWasDrawn) {
  // Visits another view and returns before anything is marked, so the elements marked below are
  // those of a page that has already been through a switch.
  for (const std::string view : {"done", "inbox"}) {
    click(*wd, "#side [data-view=" + view + "]");
    ASSERT_TRUE(wait_page(*wd, "document.querySelector('#side [data-view=" + view + "]').classList.contains('cur')"));
  }
  ASSERT_TRUE(wait_until([&] { return row_ids(*wd).size() == 6; })) << row_ids(*wd);
  // Sets a plain JavaScript property, which belongs to the element object and not to its markup.
  // An element drawn again from the same markup would look alike but lack it.
  ASSERT_TRUE(wd->execute(
      "for (const e of document.querySelectorAll('#side .nav, #side .acc, #reader .rempty')) e.__drawn = true;"));
  // Names each current entry by its view, by `all` for the entry of all accounts, or else by its
  // class. A mark left behind on some other entry thus adds an item and breaks the exact
  // comparison.
  const std::string marks =
      "[...document.querySelectorAll('#side .cur')].map(e => e.dataset.view || (e.hasAttribute('data-accall') ? "
      "'all' : e.className))";
  for (const std::string view : {"spam", "trash", "inbox"}) {
    SCOPED_TRACE(view);
    click(*wd, "#side [data-view=" + view + "]");
    ASSERT_TRUE(wait_page(*wd, "document.querySelector('#side [data-view=" + view + "]').classList.contains('cur')"));
    EXPECT_EQ(page(*wd, marks), json::array({view, "all"}));
    EXPECT_EQ(page(*wd, "document.querySelector('#side [data-view=" + view + "]').className"), "nav cur");
    EXPECT_EQ(page(*wd, "document.querySelector('#side [data-view=pinned]').className"), "nav");
    EXPECT_EQ(page(*wd, "[...document.querySelectorAll('#side .nav, #side .acc')].every(e => e.__drawn)"), true);
    EXPECT_EQ(page(*wd,
                   "document.querySelectorAll('#reader .rempty').length === 1 &&"
                   " document.querySelector('#reader .rempty').__drawn === true"),
              true);
  }
  // Waits for the inbox's rows, so the next test does not begin while the list of another view is
  // still shown.
  ASSERT_TRUE(wait_until([&] { return row_ids(*wd).size() == 6; })) << row_ids(*wd);
}

TEST_F(MailPage, AFolderOfAnAccountListsItsConversationsWithoutItsOwnChip) {
  click(*wd, "#side [data-view=inbox]");
  ASSERT_TRUE(wait_until([&] { return row_ids(*wd).size() == 6; }));
  const std::string work = std::to_string(box.accounts[0]);
  // In the inbox the row carries a chip for the other folder its reply lies in. Inside that folder
  // the chip would only repeat the title, and the check further down expects none.
  EXPECT_EQ(page(*wd, "[...document.querySelectorAll(arguments[0] + ' .chip.lc')].map(e => e.textContent)",
                 json::array({row_css(box.ids["offsite"])})),
            json::array({"Projects"}));
  click(*wd, "#side [data-chev=\"" + work + "\"]");
  ASSERT_TRUE(wait_page(*wd, "!!document.querySelector('#side [data-folder=\"INBOX/Projects\"]')"));
  // Opened accounts are remembered as a JSON list of numeric ids, so account 1 alone is stored as
  // [1].
  EXPECT_EQ(page(*wd, "localStorage.getItem('mail-expanded')"), "[" + work + "]");
  click(*wd, "#side [data-folder=\"INBOX/Projects\"]");
  ASSERT_TRUE(wait_until([&] { return row_ids(*wd) == json::array({box.ids["offsite"]}); })) << row_ids(*wd);
  EXPECT_EQ(page(*wd, "document.querySelector('#ltitle .tt').textContent"), "Work · Projects");
  EXPECT_EQ(page(*wd, "document.querySelectorAll('#rows .chip.lc').length"), 0);
  // Folds the account up, lifts the folder's filter and returns to the inbox, because Esc in
  // TearDown does none of this.
  click(*wd, "#side [data-chev=\"" + work + "\"]");
  click(*wd, "#side [data-accall]");
  click(*wd, "#side [data-view=inbox]");
  ASSERT_TRUE(wait_until([&] { return row_ids(*wd).size() == 6; }));
}

TEST_F(MailPage, ASearchOverAllMailShowsStateLabelsAndClears) {
  // Opening a row marks it read in the store, and the tests before this one opened every
  // inbox row; the two conversations seeded unread are made unread again for the chip below.
  Outcome unread = invoke(*wd, "act", {{"convs", {box.ids["report"], box.ids["offsite"]}}, {"action", "unread"}});
  ASSERT_TRUE(unread.ok) << unread;
  click(*wd, "#side [data-view=inbox]");  // the page loads the list again, as after its own actions
  ASSERT_TRUE(wait_page(*wd, "[...document.querySelectorAll('#rows .row.unread')].length === 2"))
      << page(*wd, "[...document.querySelectorAll('#rows .row.unread')].map(r => r.dataset.id)");
  keys(*wd, {"/"});
  // Free text searches all mail, not just the open view: the match is the archived invoice, and
  // its row carries a tag saying where it lies.
  keys(*wd, {"i", "n", "v", "o", "i", "c", "e"});
  ASSERT_TRUE(wait_until([&] { return row_ids(*wd) == json::array({box.ids["invoice"]}); })) << row_ids(*wd);
  EXPECT_EQ(page(*wd, "document.querySelector('#ltitle .tt').textContent"), "Search results");
  EXPECT_EQ(page(*wd, "document.querySelector('#rows .stag').textContent"), "Archived");
  EXPECT_EQ(page(*wd, "document.querySelector('#ltitle [data-clear]').textContent"), "Clear search");
  keys(*wd, {kEscape});
  ASSERT_TRUE(wait_until([&] { return row_ids(*wd).size() == 6; }));

  // Operators only filter the view in place.
  click(*wd, "#chips [data-tok=\"is:unread\"]");
  ASSERT_TRUE(wait_until([&] {
    return row_ids(*wd) == json::array({box.ids["report"], box.ids["offsite"]});
  })) << row_ids(*wd);
  EXPECT_EQ(page(*wd, "document.querySelector('#ltitle .tt').textContent"), "Inbox");
  EXPECT_EQ(page(*wd, "document.querySelector('#chips [data-tok=\"is:unread\"]').classList.contains('on')"), true);
  EXPECT_EQ(page(*wd, "document.querySelector('#ltitle [data-clear]').textContent"), "Clear filter");
  click(*wd, "#ltitle [data-clear]");
  ASSERT_TRUE(wait_until([&] { return row_ids(*wd).size() == 6; }));
}

TEST_F(MailPage, TheInboxIsCachedForTheNextStart) {
  // Removes the old cache first, so whatever is found later was written during this test. Leaving
  // the inbox and coming back makes the page load it again, and the write follows after a pause,
  // hence the wait.
  ASSERT_TRUE(wd->execute("localStorage.removeItem('tovrel-boot');"));
  click(*wd, "#side [data-view=done]");
  click(*wd, "#side [data-view=inbox]");
  ASSERT_TRUE(wait_page(*wd, "!!localStorage.getItem('tovrel-boot')", 5s));
  const json boot = json::parse(page(*wd, "localStorage.getItem('tovrel-boot')").get<std::string>());
  EXPECT_EQ(boot["accounts"].size(), 2u);
  EXPECT_EQ(boot["res"]["total"], 6);
  EXPECT_EQ(boot["counts"]["inbox"], 6);
  json ids = json::array();
  for (const json& r : boot["res"]["convs"]) ids.push_back(r["id"]);
  // The cache keeps the back end's order, newest first, so report precedes bike although the page
  // draws the starred bike on top. It is the order seed_mailbox uses for its own cache.
  EXPECT_EQ(ids, json::array({box.ids["report"], box.ids["bike"], box.ids["offsite"], box.ids["library"],
                              box.ids["markup"], box.ids["news"]}));
}

// Not a check: with TOVREL_SCREENSHOTS naming a folder, saves the window at three widths in
// both themes for a person to look at.
TEST_F(MailPage, Screenshots) {
  // An unset variable and an empty one both skip the test. The folder must already exist, since
  // opening a file for writing creates no directories.
  const char* dir = std::getenv("TOVREL_SCREENSHOTS");
  if (dir == nullptr || *dir == '\0') GTEST_SKIP() << "set TOVREL_SCREENSHOTS to a folder to take them";
  for (const std::string theme : {"light", "dark"}) {
    // One width for each layout by the limits tested above: wide, rail and narrow. The files are
    // named after width and theme, for example tovrel-1400-light.png.
    for (int width : {1400, 1000, 700}) {
      ASSERT_TRUE(wd->set_window_size(width, 860));
      ASSERT_TRUE(wd->execute("document.documentElement.dataset.theme = arguments[0];", json::array({theme})));
      std::this_thread::sleep_for(500ms);  // the layout settles and the drawer's slide ends
      auto png = wd->screenshot();
      ASSERT_TRUE(png) << testing::describe(png.error());
      std::ofstream(std::filesystem::path(dir) / ("tovrel-" + std::to_string(width) + "-" + theme + ".png"),
                    std::ios::binary)
          << *png;
    }
  }
  // The window is shared with the rest of the suite, and tests of the wide layout need it back at
  // its starting size.
  ASSERT_TRUE(wd->set_window_size(1280, 780));
}

// ---- programs of their own ----

TEST(StartUp, WithoutAccountsWelcomesAndWritesNoCache) {
  // A new home without accounts, apart from the suite's mailbox. It is declared before the driver,
  // so it is destroyed after it; on failure `why` carries the reason into the assertion's message.
  Home home;
  std::string why;
  auto wd = testing::start_program(home, why);
  ASSERT_TRUE(wd) << why;
  ASSERT_TRUE(wait_page(*wd, "!!document.querySelector('#rows .empty')"));
  EXPECT_EQ(page(*wd, "document.querySelector('#rows .etitle').textContent"), "Welcome");
  EXPECT_EQ(page(*wd, "document.querySelector('#rows .ebtns button').textContent"), "Add account");
  EXPECT_EQ(page(*wd, "document.querySelector('#reader').textContent.trim()"), "");
  // The cache's one-second debounce was armed when the list loaded, so a timer of as long set
  // now runs after it: the page's own timer queue orders them, however slow the machine.
  auto after = wd->execute_async(
      "const done = arguments[arguments.length - 1];"
      " setTimeout(() => done(localStorage.getItem('tovrel-boot')), 1000);");
  ASSERT_TRUE(after) << testing::describe(after.error());
  // getItem gives null for a key that was never written, so this also rules out a cache with empty
  // contents.
  EXPECT_EQ(*after, nullptr);
}

TEST(StartUp, TheSplashFollowsTheStoredTheme) {
  Home home;
  std::string why;
  auto wd = testing::start_program(home, why);
  ASSERT_TRUE(wd) << why;
  // With no theme stored yet, the document carries no splash class at all.
  EXPECT_EQ(page(*wd, "document.documentElement.className"), "");
  // Sets the preference as well as localStorage, so the two agree once the page has started and
  // the theme stays dark.
  ASSERT_TRUE(invoke(*wd, "set_prefs", {{"prefs", {{"theme", "dark"}}}}).ok);
  ASSERT_TRUE(wd->execute("localStorage.setItem('tovrel-theme', 'dark'); location.reload();"));
  ASSERT_TRUE(wd->wait_for_page());
  EXPECT_EQ(page(*wd, "document.documentElement.className"), "splash-dark");
  EXPECT_TRUE(wait_page(*wd, "document.documentElement.dataset.theme === 'dark'"));
  // A boot cache whose accounts are not a list draws nothing.
  ASSERT_TRUE(
      wd->execute("localStorage.setItem('tovrel-boot', JSON.stringify({accounts: {}, res: {convs: [{id: '1:x'}]}}));"
                  " localStorage.setItem('tovrel-theme', 'light'); location.reload();"));
  ASSERT_TRUE(wd->wait_for_page());
  EXPECT_EQ(page(*wd, "document.documentElement.className"), "splash-light");
  EXPECT_EQ(page(*wd, "document.querySelectorAll('#rows .row').length"), 0);
}

TEST(Paging, ScrollingNearTheEndLoadsTheNextHundredRows) {
  Home home;
  {
    // The block ends the store's life before the program starts on the same folder.
    SeedStore store(home.data_dir());
    const auto ids = store.accounts({{"Work", "anna@work.example", "#3b82f6"}});
    std::vector<SeedMessage> messages;
    // The message ids differ and none replies to another, so 130 messages make 130 conversations.
    // They are an hour apart, with number 0 the newest, which gives the list a definite order.
    for (int i = 0; i < 130; ++i) {
      messages.push_back({ids[0], "INBOX", "inbox", "m" + std::to_string(i) + "@x", "", "Sender " + std::to_string(i),
                          "s@x.example", "Subject " + std::to_string(i), "Text", kNow - 3600 * i});
    }
    store.messages(messages);
  }
  std::string why;
  auto wd = testing::start_program(home, why);
  ASSERT_TRUE(wd) << why;
  ASSERT_TRUE(wait_page(*wd, "document.querySelectorAll('#rows .row').length === 100"));
  EXPECT_EQ(page(*wd, "document.querySelector('#rows .lfoot').textContent"), "Showing 100 of 130 · scroll for more");
  EXPECT_EQ(page(*wd, "document.querySelector('#ltitle .lcount').textContent"), "130 conversations");
  // The browser limits scrollTop to the largest possible value, so this lands at the very end
  // whatever the height of the rows.
  ASSERT_TRUE(wd->execute("const r = document.getElementById('rows'); r.scrollTop = r.scrollHeight;"));
  // The second load brings the remaining 30 rows and adds them to the first 100. With nothing left
  // to load, the footer line disappears.
  ASSERT_TRUE(wait_page(*wd, "document.querySelectorAll('#rows .row').length === 130"));
  EXPECT_EQ(page(*wd, "!!document.querySelector('#rows .lfoot')"), false);
}

}  // namespace
}  // namespace tovrel
