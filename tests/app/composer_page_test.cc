// The composer in the real program, driven through WebKitWebDriver on a seeded store: a new
// message saved as it is typed, left and continued from the Drafts view; a stored draft whose
// HTML carries script shown cleaned with its pictures; replies and forwards with their quote
// headers; a template with an attachment used twice; template HTML that came in through a
// settings file shown cleaned; pictures made mail-sized and a picture over 10 MB refused;
// the link bar completing a bare host name.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <regex>

#include "app/seed_mail.h"
#include "db/connection.h"
#include "harness/page_actions.h"
#include "harness/page_suite.h"
#include "harness/program_page.h"
#include "harness/webdriver.h"

namespace tovrel {
namespace {

using nlohmann::json;
using testing::click;
using testing::Home;
using testing::invoke;
using testing::kEscape;
using testing::Outcome;
using testing::page;
using testing::SeedStore;
using testing::text_of;
using testing::wait_page;
using testing::wait_until;
using testing::WebDriver;
using namespace std::chrono_literals;

// Presses the characters of `text` one after the other where the focus is.
void keys(WebDriver& wd, const std::string& text, const std::vector<std::string>& modifiers = {}) {
  // Splits by char, so each byte becomes a key press of its own: "Bo" gives "B" and "o". A
  // character of several UTF-8 bytes would be torn apart, so callers pass plain ASCII.
  std::vector<std::string> list;
  for (char ch : text) list.emplace_back(1, ch);
  auto r = wd.press_keys(list, modifiers);
  // A fatal assertion in a helper ends the helper and not the test that called it, so a failed
  // press is reported here while the test runs on.
  ASSERT_TRUE(r) << testing::describe(r.error());
}

// The tests share one running program, one page and one store, started in SetUpTestSuite. What a
// test leaves in the store (a draft, a template) is still there for the next one, so a test that
// counts drafts relies on the earlier ones having deleted theirs; TearDown discards the composer
// that is still open and nothing else.
class ComposerPage : public testing::PageSuite<ComposerPage> {
 protected:
  // The ids of the seeded accounts in seeding order: accounts[0] is Work, which has a signature,
  // and accounts[1] is Home, which has none. The signature checks depend on that difference.
  static inline std::vector<std::int64_t> accounts;

  // Built from the suite's home directory, so it can be asked for only once make_home() has run.
  static std::filesystem::path answers() { return home->dir / "dialog-answers.txt"; }
  // The file dialogs answer `path` next (one answer a line; each request takes the next).
  static void answer(const std::filesystem::path& path) {
    // Opened for appending, so answers queue up behind those not yet taken. A test queues its
    // answer before the click that opens the dialog, and queues the same path twice when two
    // dialogs need it.
    std::ofstream(answers(), std::ios::app) << path.string() << "\n";
  }

  // The order matters: the home directory is made and seeded, the answers file is created empty,
  // and only then is the program started with that file's path in its environment.
  static void SetUpTestSuite() {
    {
      // Lives in a block of its own, so the seeding object is destroyed before start() launches
      // the program on the same data directory.
      SeedStore store(make_home().data_dir());
      // The line break in the first signature is what the tests later meet as <br> in the
      // composer's body.
      accounts = store.accounts(
          {{"Work", "anna@work.example", "#3b82f6", "Best,\nAnna"}, {"Home", "anna@home.example", "#ef4444", ""}});
      // Dates are Unix seconds: 1718000000 is 10 June 2024, 06:13 UTC, which is why the reply test
      // looks for the year 2024 in the quote line. The two-line text of "Offer" shows whether
      // quoting keeps line breaks.
      store.messages({
          {.message_id = "<offer@kim>",
           .from_name = "Kim",
           .from_email = "kim@example.org",
           .subject = "Offer",
           .text = "Hello there\nline two",
           .date = 1718000000},
          {.message_id = "<other@lee>",
           .from_name = "Lee",
           .from_email = "lee@example.org",
           .subject = "FW: Older news",
           .text = "Passed on",
           .date = 1717000000},
      });
    }
    testing::write_file(answers(), "");
    // The page counts as ready when both seeded messages stand in the list, so the first test can
    // open a row without waiting for it.
    start({.env = {{"TOVREL_TEST_DIALOG_ANSWERS", answers().string()}},
           .ready = "document.querySelectorAll('#rows .row').length >= 2"});
  }
  void TearDown() override {
    // Without a driver there is no page to put back in order, so a suite that failed to start ends
    // here and does not dereference a null pointer.
    if (!wd) return;
    // Leave no composer behind: discard whatever is open.
    (void)wd->press_keys({kEscape});
    if (page(*wd, "!!document.querySelector('.comp')") == true) click(*wd, ".comp .cfoot [data-act=discard]");
    wait_page(*wd, "!document.querySelector('.comp')");
    // open_row() searches the rows on show, so the next test has to start from the inbox and not
    // from Drafts or the settings.
    click(*wd, "#side [data-view=inbox]");
    // The next test's clicks must not land on this one's toast.
    wait_page(*wd, "document.getElementById('toast').hidden", 8s);
  }

  WebDriver& w() { return *wd; }
  bool toast_says(const std::string& text) {
    // Polls for up to 10 seconds for the exact text, because the toast appears some time after the
    // click that causes it. Only the text is compared, not whether the toast is visible.
    bool ok = wait_until([&] { return page(w(), "document.getElementById('toastMsg').textContent") == text; }, 10s);
    EXPECT_TRUE(ok) << "toast: " << text_of(w(), "#toastMsg") << "; wanted " << text;
    return ok;
  }
  // Opens the inbox row with that subject.
  void open_row(const std::string& subject) {
    json id = page(
        w(),
        "([...document.querySelectorAll('#rows .row')].find(r => r.querySelector('.subj').textContent === arguments[0])"
        " || {dataset: {}}).dataset.id ?? null",
        json::array({subject}));
    ASSERT_TRUE(id.is_string()) << subject << " is not in the list";
    // The click goes by id and not by position, so it hits the right row wherever the list puts
    // it.
    click(w(), "#rows .row[data-id='" + id.get<std::string>() + "']");
    ASSERT_TRUE(wait_page(w(), "!!document.querySelector('#reader .rsubj')"));
  }
  void new_message() {
    click(w(), "#side [data-do=compose]");
    // The wait keeps the caller from typing before the body exists; "full" tells this composer
    // from the one that opens inside the reader for a reply.
    ASSERT_TRUE(wait_page(w(), "!!document.querySelector('.comp.full #cBody')"));
  }
  // The one stored draft as get_draft answers it; null (and a failure) when there is not one.
  json only_draft() {
    json list = drafts();
    // An EXPECT, because GoogleTest's fatal assertions can stand only in functions returning void;
    // the early return below does the stopping. Callers that index the result check is_object()
    // first or accept the failure.
    EXPECT_EQ(list.size(), 1u) << list.dump();
    if (list.size() != 1) return nullptr;
    // A draft's row id is "d:" followed by its number, while get_draft takes the bare number:
    // "d:12" loses two characters and becomes 12.
    Outcome o = invoke(w(), "get_draft", {{"id", std::stoll(list[0]["id"].get<std::string>().substr(2))}});
    EXPECT_TRUE(o.ok) << o;
    return o.value;
  }
  json drafts() {
    Outcome o = invoke(w(), "list_conversations", {{"view", "drafts"}, {"query", ""}});
    // On failure the error text takes the place of the list, so the dump() in a caller's message
    // shows why the command failed.
    return o.ok ? o.value["convs"] : json(o.error);
  }
};

TEST_F(ComposerPage, ANewMessageIsSavedAsTypedAndContinuesFromDrafts) {
  new_message();
  EXPECT_EQ(text_of(w(), ".comp .ctitle"), "New message");
  // A select's value is a string in the page, so the account number is turned into text before
  // comparing.
  EXPECT_EQ(page(w(), "document.getElementById('cFrom').value"), std::to_string(accounts[0]));
  // The fresh body: two empty lines, then the account's signature.
  EXPECT_EQ(page(w(), "document.getElementById('cBody').innerHTML"),
            "<div><br></div><div><br></div><div class=\"sig\">Best,<br>Anna</div>");
  testing::type(w(), "#cTo", "bo@example.org");
  testing::type(w(), "#cSubj", "Plans");
  // The click gives the body the focus; the script after it moves the caret into the first empty
  // line, so the typed text lands above the signature wherever the click put the caret.
  click(w(), "#cBody");
  (void)w().execute(
      "const b = document.getElementById('cBody'); const r = document.createRange();"
      " r.setStart(b.firstChild, 0); r.collapse(true); getSelection().removeAllRanges(); getSelection().addRange(r);");
  keys(w(), "Hello Bo");
  // Read straight after the last key, while the change is still waiting to be stored. The next
  // wait then sees the label turn to "Draft saved", and only after that is the store asked.
  EXPECT_EQ(text_of(w(), "#cSave"), "Saving…");
  ASSERT_TRUE(wait_page(w(), "document.getElementById('cSave').textContent === 'Draft saved'"));
  json list = drafts();
  ASSERT_EQ(list.size(), 1u) << list.dump();
  const std::string row = list[0]["id"];
  Outcome stored = invoke(w(), "get_draft", {{"id", std::stoll(row.substr(2))}});
  ASSERT_TRUE(stored.ok) << stored;
  EXPECT_EQ(stored.value["to"], "bo@example.org");
  EXPECT_EQ(stored.value["subject"], "Plans");
  EXPECT_EQ(stored.value["mode"], "new");
  // Searches within the text and does not compare the whole, since the body also holds the
  // signature.
  EXPECT_NE(stored.value["bodyText"].get<std::string>().find("Hello Bo"), std::string::npos) << stored;

  // Opening another row saves and closes the new message.
  open_row("Offer");
  EXPECT_TRUE(toast_says("Draft saved."));
  EXPECT_EQ(page(w(), "!!document.querySelector('.comp')"), false);
  // Still one: closing the composer wrote to the draft that typing had created and did not add a
  // second.
  EXPECT_EQ(drafts().size(), 1u);

  click(w(), "#side [data-view=drafts]");
  // The id contains a colon, so it stands in a quoted attribute selector, where it needs no
  // escaping.
  ASSERT_TRUE(wait_page(w(), "!!document.querySelector(\"#rows .row[data-id='" + row + "']\")"));
  click(w(), "#rows .row[data-id='" + row + "']");
  ASSERT_TRUE(wait_page(w(), "!!document.querySelector('.comp.full #cBody')"));
  EXPECT_EQ(page(w(), "document.getElementById('cTo').value"), "bo@example.org");
  EXPECT_EQ(page(w(), "document.getElementById('cSubj').value"), "Plans");
  EXPECT_EQ(text_of(w(), "#cSave"), "Draft saved");
  EXPECT_EQ(page(w(), "document.getElementById('cBody').textContent.includes('Hello Bo')"), true);
  testing::shots_at_widths(w(), "composer-draft");

  // Discarding deletes the stored draft.
  click(w(), ".comp .chead [data-act=discard]");
  EXPECT_TRUE(toast_says("Draft discarded."));
  // Asks the store itself and not just the toast, and polls, so the check does not depend on which
  // of the two comes first.
  EXPECT_TRUE(wait_until([&] { return drafts().empty(); }, 10s)) << drafts().dump();
}

TEST_F(ComposerPage, AStoredDraftIsCleanedBeforeItEntersThePageAndKeepsItsPictures) {
  // An embedded picture that must come through the cleaning character for character; the test
  // compares the whole address.
  const std::string dot =
      "data:image/"
      "png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";
  // Each way of running script sets window.__ran to its own number: 1 the failing picture, 2 the
  // script element, 3 the link, 4 the click on the signature. If one gets through, the value in
  // the failure message tells which.
  const std::string body =
      "<div>Hi there</div><img src=\"" + dot +
      "\" alt=\"dot\"><img src=\"x\" onerror=\"window.__ran=1\">"
      "<script>window.__ran=2</script><a href=\"javascript:window.__ran=3\">go</a>"
      "<div class=\"sig\" onclick=\"window.__ran=4\">Best, Anna</div><img src=\"https://pics.example/a.png\">";
  // Stores the draft by command and not through the composer, so the HTML reaches the store
  // exactly as written above. Id 0 asks for a new draft, and the answer is the number it was
  // given.
  Outcome saved = invoke(w(), "save_draft",
                         {{"draft",
                           {{"id", 0},
                            {"acc", accounts[0]},
                            {"mode", "new"},
                            {"to", "x@example.org"},
                            {"subject", "Stored"},
                            {"bodyHtml", body}}}});
  ASSERT_TRUE(saved.ok) << saved;
  const std::string row = "d:" + std::to_string(saved.value.get<long long>());
  click(w(), "#side [data-view=drafts]");
  ASSERT_TRUE(wait_page(w(), "!!document.querySelector(\"#rows .row[data-id='" + row + "']\")"));
  click(w(), "#rows .row[data-id='" + row + "']");
  // The signature block is part of the stored body, so its presence shows that the content has
  // arrived and not just an empty composer.
  ASSERT_TRUE(wait_page(w(), "!!document.querySelector('#cBody .sig')"));
  // Collects everything in one call, so all values describe the same moment. getAttribute is used
  // for src and href because it gives the text as written, or null when the attribute is gone,
  // where the property would give a resolved address.
  json seen =
      page(w(),
           "(() => { const b = document.getElementById('cBody'); return {"
           " imgs: [...b.querySelectorAll('img')].map(i => i.getAttribute('src')),"
           " handlers: b.querySelectorAll('[onerror],[onclick]').length, scripts: b.querySelectorAll('script').length,"
           " href: b.querySelector('a').getAttribute('href'), ran: window.__ran ?? null }; })()");
  // A relative address ("x") names nothing a mail can reach: the cleaner takes it away.
  EXPECT_EQ(seen["imgs"], json::array({dot, nullptr, "https://pics.example/a.png"})) << seen.dump();
  EXPECT_EQ(seen["handlers"], 0);
  EXPECT_EQ(seen["scripts"], 0);
  EXPECT_TRUE(seen["href"].is_null()) << seen.dump();
  EXPECT_TRUE(seen["ran"].is_null()) << seen.dump();
  // The stored copy is untouched until the user changes something.
  Outcome stored = invoke(w(), "get_draft", {{"id", saved.value}});
  EXPECT_EQ(stored.value["bodyHtml"], body);
}

TEST_F(ComposerPage, RepliesAndForwardsCarryTheirQuoteHeaders) {
  open_row("Offer");
  keys(w(), "r");
  // A reply opens inside the reader, hence ".rin" and not "full".
  ASSERT_TRUE(wait_page(w(), "!!document.querySelector('#reader .rin .comp:not(.full) #cBody')"));
  EXPECT_EQ(text_of(w(), ".comp .ctitle"), "Reply");
  EXPECT_EQ(page(w(), "document.getElementById('cTo').value"), "kim@example.org");
  EXPECT_EQ(page(w(), "document.getElementById('cSubj').value"), "Re: Offer");
  json reply = page(w(), "[...document.getElementById('cBody').children].map(e => e.tagName + ':' + e.textContent)");
  // The six blocks are two empty lines, the signature, an empty line, the "wrote" line and the
  // quote. textContent leaves out <br>, so "Best," and "Anna" run together below, as do the two
  // quoted lines.
  ASSERT_EQ(reply.size(), 6u) << reply.dump();
  EXPECT_EQ(reply[2], "DIV:Best,Anna");
  EXPECT_EQ(reply[3], "DIV:");
  // Weekday, day and time are left open because they depend on the machine's time zone. In UTC the
  // line would read "On Mon 10 Jun 2024, 06:13, Kim wrote:".
  EXPECT_TRUE(std::regex_match(reply[4].get<std::string>(),
                               std::regex(R"(DIV:On \w{3} \d{1,2} \w{3} 2024, \d\d:\d\d, Kim wrote:)")))
      << reply[4];
  EXPECT_EQ(reply[5], "BLOCKQUOTE:Hello thereline two");
  // The caret stands at the very start of the body, above signature and quote.
  EXPECT_EQ(
      page(w(), "getSelection().anchorNode === document.getElementById('cBody') && getSelection().anchorOffset === 0"),
      true);
  testing::shots_at_widths(w(), "composer-reply");
  // The dark pictures are taken only when screenshots are asked for. The second click on the
  // button restores the theme for the tests that follow.
  if (std::getenv("TOVREL_UI_SHOTS") != nullptr) {
    click(w(), "#themeBtn");
    testing::shots_at_widths(w(), "composer-reply-dark");
    click(w(), "#themeBtn");
  }

  // Changing From to an account without a signature takes the block out; back puts it before the quote.
  (void)w().execute(
      "const s = document.getElementById('cFrom'); s.value = arguments[0]; s.dispatchEvent(new Event('change', "
      "{bubbles: true}));",
      json::array({std::to_string(accounts[1])}));
  // Setting a select's value from script raises no change event, so the script dispatches one
  // itself; without it the page would not learn of the new account.
  EXPECT_EQ(page(w(), "document.querySelectorAll('#cBody .sig').length"), 0);
  EXPECT_EQ(text_of(w(), ".comp .csig"), "Signature: Home");
  (void)w().execute(
      "const s = document.getElementById('cFrom'); s.value = arguments[0]; s.dispatchEvent(new Event('change', "
      "{bubbles: true}));",
      json::array({std::to_string(accounts[0])}));
  EXPECT_EQ(page(w(), "document.querySelector('#cBody .sig').nextElementSibling.tagName"), "BLOCKQUOTE");
  // Compose while a reply is open: the reply is saved as a draft first, then a new message opens.
  click(w(), "#side [data-do=compose]");
  ASSERT_TRUE(wait_page(w(), "!!document.querySelector('.comp.full #cBody')"));
  EXPECT_EQ(text_of(w(), ".comp .ctitle"), "New message");
  // Exactly one draft although a second composer is open: the new message is still untouched and
  // has not been stored.
  json reply_draft = only_draft();
  ASSERT_TRUE(reply_draft.is_object());
  EXPECT_EQ(reply_draft["subject"], "Re: Offer");
  EXPECT_EQ(reply_draft["mode"], "reply");
  click(w(), ".comp .cfoot [data-act=discard]");
  ASSERT_TRUE(wait_page(w(), "!document.querySelector('.comp')"));
  // Discarding the new message does not touch the reply's draft, which no longer belongs to an
  // open composer. It is deleted by command, or the later tests that expect a single draft would
  // find two.
  ASSERT_TRUE(invoke(w(), "delete_draft", {{"id", reply_draft["id"]}}).ok);
  EXPECT_TRUE(wait_until([&] { return drafts().empty(); }, 10s));
  open_row("Offer");

  (void)w().execute("document.activeElement && document.activeElement.blur();");
  // The blur before this sends the key to the page as a shortcut and not into a field that may
  // still hold the focus.
  keys(w(), "f");
  ASSERT_TRUE(wait_page(w(), "!!document.querySelector('.comp #cBody')"));
  EXPECT_EQ(text_of(w(), ".comp .ctitle"), "Forward");
  EXPECT_EQ(page(w(), "document.getElementById('cSubj').value"), "Fwd: Offer");
  EXPECT_EQ(page(w(), "document.getElementById('cTo').value"), "");
  // innerText, unlike the textContent used for the reply, keeps line breaks, so the lines of the
  // forward header can be checked in their order.
  json fwd = page(w(), "[...document.getElementById('cBody').children].map(e => e.innerText)");
  ASSERT_EQ(fwd.size(), 7u) << fwd.dump();
  const std::string head = fwd[4];
  // The header is checked from both ends, which leaves out the date between them, as that depends
  // on the time zone.
  EXPECT_TRUE(head.starts_with("---------- Forwarded message ----------\nFrom: Kim <kim@example.org>\nDate: ")) << head;
  EXPECT_TRUE(head.ends_with("\nSubject: Offer\nTo: anna@example.org")) << head;
  EXPECT_EQ(fwd[6], "Hello there\nline two");
}

TEST_F(ComposerPage, ATemplateUsedTwiceAddsItsFileOnceAndImportedTemplateHtmlIsCleaned) {
  const auto file = home->dir / "price-list.pdf";
  testing::write_file(file, std::string(3000, 'p'));
  // As with the draft above, the two script routes set different numbers, so a value in
  // window.__tpl names the one that ran.
  const std::string risky =
      "<p>Our price is fair.</p><img src=\"x\" onerror=\"window.__tpl=1\"><script>window.__tpl=2</script>";
  Outcome saved = invoke(
      w(), "save_template",
      {{"template",
        {{"id", 0},
         {"name", "Price"},
         {"subject", "Our price"},
         {"bodyHtml", risky},
         {"attachments", json::array({{{"path", file.string()}, {"name", "price-list.pdf"}, {"size", 3000}}})}}}});
  ASSERT_TRUE(saved.ok) << saved;
  // Through a settings file: exported, the template deleted, and the file imported in the page.
  const auto settings = home->dir / "settings.json";
  // The export asks for a file and takes this answer. The import further down asks again, so the
  // same path is queued a second time.
  answer(settings);
  Outcome exported = invoke(w(), "export_settings", {{"includeCredentials", false}, {"passphrase", ""}});
  ASSERT_TRUE(exported.ok) << exported;
  Outcome listed = invoke(w(), "list_templates");
  // Counts the whole list, so no earlier test may leave a template behind; the tests that do so
  // are defined after this one, and GoogleTest runs them in that order unless told otherwise.
  ASSERT_EQ(listed.value.size(), 1u);
  // With the original deleted, the template used below can only have come from the imported file.
  ASSERT_TRUE(invoke(w(), "delete_template", {{"id", listed.value[0]["id"]}}).ok);
  answer(settings);
  click(w(), "#side [data-do=settings]");
  ASSERT_TRUE(wait_page(w(), "!!document.querySelector('#setview [data-tab=backup]')"));
  click(w(), "#setview [data-tab=backup]");
  ASSERT_TRUE(wait_page(w(), "!!document.querySelector('#setview [data-setdo=import]')"));
  click(w(), "#setview [data-setdo=import]");
  // The import runs after the click returns, so the store is polled until the template is back.
  ASSERT_TRUE(wait_until([&] { return invoke(w(), "list_templates").value.size() == 1; }, 10s));
  ASSERT_TRUE(wait_page(w(), "!document.getElementById('toast').hidden"));
  click(w(), "#side [data-view=inbox]");

  new_message();
  click(w(), ".comp [data-act=tpl]");
  ASSERT_TRUE(
      wait_page(w(), "!document.getElementById('tplm').hidden && !!document.querySelector('#tplm [data-tpli]')"));
  // The entry's name, subject and number of attachments run together in its text: "Price", "Our
  // price", "1".
  EXPECT_EQ(text_of(w(), "#tplm [data-tpli]"), "PriceOur price1");
  testing::shot(w(), "composer-template-menu");
  click(w(), "#tplm [data-tpli]");
  EXPECT_TRUE(toast_says("Template “Price” added, with 1 attachment."));
  json body = page(w(),
                   "(() => { const b = document.getElementById('cBody'); return [b.firstElementChild.innerHTML,"
                   " b.querySelectorAll('[onerror],script').length, window.__tpl ?? null, b.children.length]; })()");
  // The cleaned template sits in one block at the top, its picture left without a source. The
  // count of three blocks equals that of a fresh body, so the template took the place of an empty
  // line and the signature is still there.
  EXPECT_EQ(body, json::array({"<p>Our price is fair.</p><img>", 0, nullptr, 3})) << body.dump();
  EXPECT_EQ(page(w(), "document.getElementById('cSubj').value"), "Our price");
  EXPECT_EQ(page(w(), "document.querySelectorAll('#cAtt .achip').length"), 1);

  click(w(), ".comp [data-act=tpl]");
  ASSERT_TRUE(wait_page(w(), "!document.getElementById('tplm').hidden"));
  click(w(), "#tplm [data-tpli]");
  // Splitting at a sentence gives one piece more than it occurs: three pieces mean the text now
  // stands there twice.
  ASSERT_TRUE(wait_page(w(), "document.getElementById('cBody').textContent.split('Our price is fair.').length === 3"));
  // The text is added again but the file is not, as a file of the same path is already attached.
  EXPECT_EQ(page(w(), "document.querySelectorAll('#cAtt .achip').length"), 1);
  EXPECT_EQ(text_of(w(), "#cAtt .achip .cname"), "price-list.pdf");
  ASSERT_TRUE(wait_page(w(), "document.getElementById('cSave').textContent === 'Draft saved'"));
  json stored = only_draft();
  EXPECT_EQ(stored["attachments"].size(), 1u) << stored;
}

TEST_F(ComposerPage, PicturesAreMadeMailSizedAndOneOver10MbIsRefused) {
  // A 3000 x 1500 PNG drawn by the page itself, half of it transparent.
  json made = page(w(),
                   "(() => { const c = document.createElement('canvas'); c.width = 3000; c.height = 1500;"
                   " const g = c.getContext('2d'); g.fillStyle = '#c00'; g.fillRect(0, 0, 1500, 1500);"
                   " return c.toDataURL('image/png').split(',')[1]; })()");
  ASSERT_TRUE(made.is_string());
  Outcome decoded = testing::await_in_page(w(), "Promise.resolve(atob(arguments[0]).length)", json::array({made}));
  ASSERT_TRUE(decoded.ok);
  const auto wide = home->dir / "wide.png";
  {
    // The page's base64 back to bytes with the page's own decoder, as a byte list.
    json bytes = page(w(), "Array.from(atob(arguments[0]), ch => ch.charCodeAt(0))", json::array({made}));
    std::string raw;
    for (const auto& b : bytes) raw.push_back(static_cast<char>(b.get<int>()));
    testing::write_file(wide, raw);
  }
  const auto huge = home->dir / "huge.png";
  // One byte over 10,000,000, so the limit is counted in millions and not in units of 1,048,576.
  // The content is not a picture at all, yet the message expected below speaks of the size.
  testing::write_file(huge, std::string(10'000'001, '\0'));

  new_message();
  click(w(), "#cBody");
  answer(wide);
  click(w(), ".comp [data-fmt=image]");
  // A longer limit than usual, as the picture has to be read, shrunk and encoded again before it
  // appears.
  ASSERT_TRUE(wait_page(w(), "!!document.querySelector('#cBody img')", 20s));
  ASSERT_TRUE(wait_page(w(), "document.querySelector('#cBody img').complete"));
  // Copies the single pixel at (1590, 10) to a small canvas to read its colour. At 1600/3000 of
  // the size, that column was about 2981 in the source, well inside the transparent half. JPEG has
  // no transparency, so it must have been laid on white; values over 240 leave room for
  // compression loss.
  json img = page(w(),
                  "(() => { const i = document.querySelector('#cBody img'); const c = document.createElement('canvas');"
                  " c.width = 1; c.height = 1; c.getContext('2d').drawImage(i, 1590, 10, 1, 1, 0, 0, 1, 1);"
                  " const px = [...c.getContext('2d').getImageData(0, 0, 1, 1).data];"
                  " return [i.naturalWidth, i.naturalHeight, i.src.slice(0, 23), i.alt, i.getAttribute('style'), px[0] "
                  "> 240 && px[1] > 240 && px[2] > 240]; })()");
  // 3000 x 1500 becomes 1600 x 800: the longer side is cut to 1600 and the proportion stays. The
  // 23 characters taken from the address are just its "data:image/jpeg;base64," prefix.
  EXPECT_EQ(img, json::array({1600, 800, "data:image/jpeg;base64,", "wide.png", "max-width:100%;height:auto", true}))
      << img.dump();

  // The size bar: Medium sets half the text width.
  click(w(), "#cBody img");
  ASSERT_TRUE(wait_page(w(), "!!document.querySelector('.comp .imgsz')"));
  testing::shot(w(), "composer-picture-bar");
  click(w(), ".comp .imgsz [data-pct='50']");
  EXPECT_EQ(page(w(), "document.querySelector('#cBody img').style.width"), "50%");
  EXPECT_EQ(page(w(), "document.querySelector('.imgsz [data-pct=\"50\"]').classList.contains('on')"), true);

  answer(huge);
  click(w(), ".comp [data-fmt=image]");
  EXPECT_TRUE(toast_says("This image is larger than 10 MB. Attach it as a file instead."));
  // The picture placed before is still the only one, so the refused file left nothing in the body.
  EXPECT_EQ(page(w(), "document.querySelectorAll('#cBody img').length"), 1);
}

TEST_F(ComposerPage, TheLinkBarCompletesABareHostNameAndAnAddress) {
  new_message();
  click(w(), "#cBody");
  (void)w().execute(
      "const b = document.getElementById('cBody'); const r = document.createRange();"
      " r.setStart(b.firstChild, 0); r.collapse(true); getSelection().removeAllRanges(); getSelection().addRange(r);");
  keys(w(), "k", {testing::kControl});
  // Waits for the focus and not just for the bar; letters typed earlier would end up in the
  // message body.
  ASSERT_TRUE(wait_page(w(), "!document.getElementById('cLink').hidden && document.activeElement.id === 'cLinkUrl'"));
  keys(w(), "example.com");
  (void)w().press_keys({testing::kEnter});
  ASSERT_TRUE(wait_page(w(), "!!document.querySelector('#cBody a')"));
  EXPECT_EQ(
      page(w(),
           "[document.querySelector('#cBody a').getAttribute('href'), document.querySelector('#cBody a').textContent]"),
      json::array({"https://example.com", "https://example.com"}));
  EXPECT_EQ(page(w(), "document.getElementById('cLink').hidden"), true);

  // The second link goes through the toolbar and the OK button, where the first used Ctrl+K and
  // Enter.
  click(w(), ".comp [data-fmt=link]");
  ASSERT_TRUE(wait_page(w(), "document.activeElement.id === 'cLinkUrl'"));
  keys(w(), "anna@example.org");
  click(w(), ".comp [data-fmt=linkok]");
  ASSERT_TRUE(wait_page(w(), "document.querySelectorAll('#cBody a').length === 2"));
  // An address with "@" gets "mailto:" in the href only; the visible text stays as typed, unlike
  // the host name above.
  EXPECT_EQ(page(w(), "[...document.querySelectorAll('#cBody a')].map(a => [a.getAttribute('href'), a.textContent])"),
            json::array({json::array({"https://example.com", "https://example.com"}),
                         json::array({"mailto:anna@example.org", "anna@example.org"})}))
      << page(w(), "document.getElementById('cBody').innerHTML");

  // Sending with no recipient is refused in the page.
  click(w(), ".comp [data-act=send]");
  EXPECT_TRUE(toast_says("Add at least one recipient."));
  EXPECT_EQ(page(w(), "document.activeElement.id"), "cTo");

  // Only Bcc filled and no subject: the page asks first, and Cancel keeps the message.
  click(w(), ".comp [data-act=ccbcc]");
  ASSERT_TRUE(wait_page(w(), "document.activeElement.id === 'cCc'"));
  // A Bcc address alone counts as a recipient: the next attempt to send gets past the refusal seen
  // above and reaches the question about the subject.
  testing::type(w(), "#cBcc", "hidden@example.org");
  ASSERT_TRUE(wait_page(w(), "document.getElementById('toast').hidden", 8s));  // it lies over the foot
  click(w(), ".comp [data-act=send]");
  ASSERT_TRUE(wait_page(w(), "!document.getElementById('m-ask').hidden"));
  EXPECT_EQ(text_of(w(), "#askT"), "Send without a subject?");
  EXPECT_EQ(text_of(w(), "#askOk"), "Send");
  click(w(), "#askNo");
  ASSERT_TRUE(wait_page(w(), "document.getElementById('m-ask').hidden"));
  // After Cancel the field still holds its address and the one composer is still open.
  EXPECT_EQ(page(w(), "document.getElementById('cBcc').value"), "hidden@example.org");
  EXPECT_EQ(page(w(), "document.querySelectorAll('.comp').length"), 1);
}

TEST_F(ComposerPage, AMessageSavedAsATemplateKeepsWhatTheUserWroteAndIsStoredCleaned) {
  open_row("Offer");
  keys(w(), "r");
  ASSERT_TRUE(wait_page(w(), "!!document.querySelector('.comp #cBody')"));
  keys(w(), "Thanks Kim");
  click(w(), ".comp [data-act=tpl]");
  ASSERT_TRUE(wait_page(w(), "!document.getElementById('tplm').hidden"));
  click(w(), "#tplm [data-tpldo=save]");
  ASSERT_TRUE(wait_page(w(), "!document.getElementById('m-tpl').hidden && document.activeElement.id === 'tName'"));
  EXPECT_EQ(text_of(w(), "#tplTitle"), "New template");
  // The reply's subject is "Re: Offer"; the template takes it without the prefix.
  EXPECT_EQ(page(w(), "document.getElementById('tSubj').value"), "Offer");
  // Signature, reply line and quote are cut; only the typed line stays.
  EXPECT_EQ(page(w(), "document.getElementById('tBody').textContent"), "Thanks Kim");
  // Nothing is stored yet, so there is nothing to delete; the button appears when a stored
  // template is edited.
  EXPECT_EQ(page(w(), "document.getElementById('tDel').hidden"), true);
  testing::shot(w(), "template-editor");

  // The HTML view, edited with a handler and a script in it.
  click(w(), "#tModes [data-tmode=html]");
  // In the HTML view the source field shows and the formatting tools are hidden.
  ASSERT_TRUE(wait_page(w(), "!document.getElementById('tHtml').hidden && document.getElementById('tToolBox').hidden"));
  (void)w().execute(
      "document.getElementById('tHtml').value = '<p "
      "onclick=\"window.__t=1\">Thanks</p><script>window.__t=2</script>';");
  // The name is still empty, so the save is refused and the focus goes to the name field. The
  // edited HTML stays in place and is stored by the second click.
  click(w(), "#tSave");
  EXPECT_TRUE(toast_says("Give the template a name."));
  EXPECT_EQ(page(w(), "document.activeElement.id"), "tName");
  testing::type(w(), "#tName", "Thanks");
  click(w(), "#tSave");
  EXPECT_TRUE(toast_says("Template “Thanks” saved."));
  EXPECT_EQ(page(w(), "document.getElementById('m-tpl').hidden"), true);
  Outcome listed = invoke(w(), "list_templates");
  ASSERT_TRUE(listed.ok) << listed;
  // Picked by name, since the list may hold templates from other tests. If none matches, this
  // stays null and the assertion after the loop stops the test.
  json mine;
  for (const auto& t : listed.value)
    if (t["name"] == "Thanks") mine = t;
  ASSERT_FALSE(mine.is_null()) << listed;
  // Cleaned before storing: both the click handler and the script element are gone from the saved
  // text, not just from what is displayed.
  EXPECT_EQ(mine["bodyHtml"], "<p>Thanks</p>");
  EXPECT_EQ(mine["subject"], "Offer");
  EXPECT_TRUE(page(w(), "window.__t ?? null").is_null());
}

TEST_F(ComposerPage, AddressSuggestionsComeFromTheLastPieceAndAPickFillsIt) {
  new_message();
  // Two pieces separated by a semicolon: only "ki" after it is looked up, and it finds the sender
  // Kim. The suggestion's name and address run together in its text.
  testing::type(w(), "#cTo", "someone@x.org; ki");
  ASSERT_TRUE(wait_page(w(), "!document.getElementById('sugg').hidden"));
  EXPECT_EQ(page(w(), "[...document.querySelectorAll('#sugg [data-sugg]')].map(b => b.textContent)"),
            json::array({"Kimkim@example.org"}));
  testing::shot(w(), "composer-suggestions");
  (void)w().press_keys({testing::kEnter});
  ASSERT_TRUE(wait_page(w(), "document.getElementById('sugg').hidden"));
  // The pick replaces "ki", the separators become commas, and a trailing ", " leaves the field
  // ready for the next address.
  EXPECT_EQ(page(w(), "document.getElementById('cTo').value"), "someone@x.org, kim@example.org, ");
  // An address already in the field is not offered again.
  keys(w(), "ki");
  // Checks that something does not happen, so a passing run waits the full 1.5 seconds.
  EXPECT_FALSE(wait_page(w(), "!document.getElementById('sugg').hidden", 1500ms));
}

TEST_F(ComposerPage, FilesComeByTheDialogAndByDropOnlyIntoAnOpenMessage) {
  const auto notes = home->dir / "notes.txt";
  const auto sheet = home->dir / "sheet.csv";
  testing::write_file(notes, std::string(2048, 'n'));
  testing::write_file(sheet, std::string(1536000, 's'));
  // Raises the program's drag events directly in the page in place of a real drag. The outer array
  // at each call is the argument list, the inner one the list of paths.
  const std::string drop = "window.tovrel.__emit('drag-drop', {paths: arguments[0]})";
  (void)w().execute(drop, json::array({json::array({notes.string()})}));
  // No composer is open, so the dropped file is refused with a hint.
  EXPECT_TRUE(toast_says("Open a message to attach files."));

  new_message();
  answer(notes);
  click(w(), ".comp [data-act=attach]");
  ASSERT_TRUE(wait_page(w(), "document.querySelectorAll('#cAtt .achip').length === 1"));
  (void)w().execute("window.tovrel.__emit('drag-enter', null)");
  EXPECT_TRUE(wait_page(w(), "document.querySelector('.comp').classList.contains('drop')"));
  (void)w().execute(drop, json::array({json::array({sheet.string(), (home->dir / "missing.bin").string()})}));
  // Three paths have been given in all, but the one naming no existing file is left out, so two
  // remain.
  ASSERT_TRUE(wait_page(w(), "document.querySelectorAll('#cAtt .achip').length === 2"));
  EXPECT_EQ(page(w(), "document.querySelector('.comp').classList.contains('drop')"), false);
  // The sizes are shown rounded: 2048 bytes as "2 KB" and 1536000 bytes as "1.5 MB".
  EXPECT_EQ(page(w(),
                 "[...document.querySelectorAll('#cAtt .achip')].map(c => c.querySelector('.cname').textContent + ' ' "
                 "+ c.querySelector('.csize').textContent)"),
            json::array({"notes.txt 2 KB", "sheet.csv 1.5 MB"}));
  testing::shot(w(), "composer-attachments");
  if (std::getenv("TOVREL_UI_SHOTS") != nullptr) {
    // A composer opened in the narrow layout fills the window.
    click(w(), ".comp .chead [data-act=discard]");
    (void)w().set_window_size(700, 800);
    // The window's new size reaches the page with a delay; the key must wait until the layout is
    // narrow.
    wait_page(w(), "document.getElementById('frame').clientWidth <= 760");
    (void)w().execute("document.activeElement && document.activeElement.blur();");
    keys(w(), "c");
    ASSERT_TRUE(wait_page(w(), "!!document.querySelector('.comp.full #cBody')"));
    (void)w().execute("return new Promise(r => setTimeout(r, 600));");
    testing::shot(w(), "composer-narrow");
    (void)w().set_window_size(1280, 800);
    return;
  }
  // The button carries its file's position, so 0 removes notes.txt and sheet.csv remains.
  click(w(), "#cAtt .achip [data-act=rmatt][data-i='0']");
  ASSERT_TRUE(wait_page(w(), "document.querySelectorAll('#cAtt .achip').length === 1"));
  EXPECT_EQ(text_of(w(), "#cAtt .cname"), "sheet.csv");
  ASSERT_TRUE(wait_page(w(), "document.getElementById('cSave').textContent === 'Draft saved'"));
  json stored = only_draft();
  // A draft records its file by path, name and size, and the removed file is gone from the stored
  // copy as well.
  EXPECT_EQ(stored["attachments"], json::array({{{"path", sheet.string()}, {"name", "sheet.csv"}, {"size", 1536000}}}))
      << stored;
}

TEST_F(ComposerPage, HeadingAndQuoteToggleAndClearFormattingMakesAPlainLine) {
  new_message();
  click(w(), "#cBody");
  (void)w().execute(
      "const b = document.getElementById('cBody'); const r = document.createRange();"
      " r.setStart(b.firstChild, 0); r.collapse(true); getSelection().removeAllRanges(); getSelection().addRange(r);");
  keys(w(), "Agenda");
  // Kept as an expression and not as an element, because changing the block's type can put a new
  // element in its place; each check looks the first block up afresh.
  const std::string first = "document.getElementById('cBody').firstElementChild";
  click(w(), ".comp [data-fmt=h]");
  ASSERT_TRUE(wait_page(w(), first + ".tagName === 'H2'")) << page(w(), "document.getElementById('cBody').innerHTML");
  EXPECT_TRUE(wait_page(w(), "document.querySelector('.comp [data-fmt=h]').classList.contains('on')"));
  // The toolbar click leaves the focus in the body, so typing can go on there.
  EXPECT_EQ(page(w(), "document.activeElement.id"), "cBody");
  // The same button a second time turns the heading back into a plain line with its text intact.
  click(w(), ".comp [data-fmt=h]");
  ASSERT_TRUE(wait_page(w(), first + ".tagName === 'DIV' && " + first + ".textContent === 'Agenda'"))
      << page(w(), "document.getElementById('cBody').innerHTML");
  click(w(), ".comp [data-fmt=quote]");
  ASSERT_TRUE(wait_page(w(), first + ".tagName === 'BLOCKQUOTE'"))
      << page(w(), "document.getElementById('cBody').innerHTML");
  // With no text selected, bold applies to what is typed next, so the "!" is the character that
  // shows it. Either b or strong is accepted.
  click(w(), ".comp [data-fmt=bold]");
  keys(w(), "!");
  EXPECT_TRUE(wait_page(w(), "!!document.querySelector('#cBody blockquote b, #cBody blockquote strong')"))
      << page(w(), "document.getElementById('cBody').innerHTML");
  click(w(), ".comp [data-fmt=clear]");
  ASSERT_TRUE(wait_page(w(), first + ".tagName === 'DIV'")) << page(w(), "document.getElementById('cBody').innerHTML");
  // Clearing takes away the block formatting too, not just the bold.
  EXPECT_EQ(page(w(), "document.querySelectorAll('#cBody blockquote, #cBody h2').length"), 0);
}

TEST_F(ComposerPage, TheSettingsTemplatesTabCreatesAndEditsTemplatesInTheEditor) {
  testing::open_tab(w(), "templates");
  click(w(), "#setview [data-setdo=newtpl]");
  ASSERT_TRUE(wait_page(w(), "!document.getElementById('m-tpl').hidden"));
  // The editor puts the caret in the name a moment after it opens; typing waits for that.
  ASSERT_TRUE(wait_page(w(), "document.activeElement && document.activeElement.id === 'tName'"));
  EXPECT_EQ(text_of(w(), "#tplTitle"), "New template");
  EXPECT_EQ(page(w(), "document.getElementById('tDel').hidden"), true);
  testing::type(w(), "#tName", "Weekly");
  testing::type(w(), "#tSubj", "Status");
  click(w(), "#tSave");
  ASSERT_TRUE(wait_page(w(), "document.getElementById('m-tpl').hidden"));
  ASSERT_TRUE(
      wait_page(w(), "[...document.querySelectorAll('#setview .prow b')].some(b => b.textContent === 'Weekly')"));

  // Edit opens the same editor on the stored template; a changed subject shows in its row.
  json id = page(w(),
                 "(() => { const b = [...document.querySelectorAll('#setview [data-edittpl]')]"
                 ".find(e => e.closest('.prow').querySelector('b').textContent === 'Weekly'); return b ? "
                 "b.dataset.edittpl : null; })()");
  ASSERT_TRUE(id.is_string());
  click(w(), "#setview [data-edittpl='" + id.get<std::string>() + "']");
  ASSERT_TRUE(wait_page(w(), "!document.getElementById('m-tpl').hidden"));
  ASSERT_TRUE(wait_page(w(), "document.activeElement && document.activeElement.id === 'tName'"));
  EXPECT_EQ(text_of(w(), "#tplTitle"), "Edit template");
  EXPECT_EQ(page(w(), "document.getElementById('tName').value"), "Weekly");
  EXPECT_EQ(page(w(), "document.getElementById('tDel').hidden"), false);
  // Typing into the filled field replaces its content: the row is later expected to read "Status
  // report", without the old "Status" in front.
  testing::type(w(), "#tSubj", "Status report");
  click(w(), "#tSave");
  ASSERT_TRUE(wait_page(
      w(),
      "[...document.querySelectorAll('#setview .prow')].some(r => r.querySelector('b').textContent === 'Weekly'"
      " && r.querySelector('small').textContent === 'Status report')"))
      << page(w(), "[...document.querySelectorAll('#setview .prow')].map(r => r.textContent)").dump();
  Outcome list = invoke(w(), "list_templates");
  ASSERT_TRUE(list.ok) << list;
  // One match means that saving an edited template updated the stored one and did not add another
  // under the same name.
  int weekly = 0;
  for (const auto& t : list.value) weekly += t["name"] == "Weekly" ? 1 : 0;
  EXPECT_EQ(weekly, 1) << list.value.dump();
  click(w(), "#setview [data-setback]");
}

TEST_F(ComposerPage, AProblemReportOpensANewMessageWithTheLogAttached) {
  click(w(), "#side [data-do=bug]");
  ASSERT_TRUE(wait_page(w(), "!!document.querySelector('.comp.full #cBody')"));
  // Only the start is compared; what follows the program's name in the subject is left open.
  EXPECT_EQ(page(w(), "document.getElementById('cSubj').value.startsWith('Problem report: Tovrel ')"), true);
  EXPECT_EQ(page(w(), "document.getElementById('cBody').textContent.includes('Technical details')"), true);
  // The program's own log, with addresses masked, goes along as a file.
  ASSERT_TRUE(wait_page(w(), "!!document.querySelector('#cAtt .achip')"));
  EXPECT_EQ(text_of(w(), "#cAtt .achip .cname"), "tovrel-log.txt");
}

// When the store refuses the draft, opening another row keeps the composer with what was
// written, and a refused discard keeps the draft; both say why.
TEST_F(ComposerPage, ARefusedSaveKeepsTheComposerOpenAndARefusedDiscardKeepsTheDraft) {
  new_message();
  testing::type(w(), "#cSubj", "Kept");
  // This first save has to succeed before the store is blocked, as the end of the test looks for
  // the stored draft with this subject.
  ASSERT_TRUE(wait_page(w(), "document.getElementById('cSave').textContent === 'Draft saved'"));
  auto conn = db::Connection::open(home->data_dir() / "mail.db", db::Connection::OpenMode::kReadWriteCreate);
  ASSERT_TRUE(conn);
  // In SQLite this takes the write lock at once, without writing anything. Until the ROLLBACK the
  // program's own writes fail, while its reads still work.
  ASSERT_TRUE(conn->exec("BEGIN IMMEDIATE"));
  // Gives the composer a change that is not stored yet, so that opening another row has something
  // to save.
  testing::type(w(), "#cTo", "kim@example.org");
  json row = page(w(), "document.querySelector('#rows .row').dataset.id");
  ASSERT_TRUE(row.is_string());
  click(w(), "#rows .row[data-id='" + row.get<std::string>() + "']");
  // A result of 0 means the toast starts with this text; the reason that follows is left open. The
  // 30 seconds allow for a program that waits a while for the lock before giving up.
  EXPECT_TRUE(wait_until(
      [&] { return text_of(w(), "#toastMsg").get<std::string>().find("The draft could not be saved: ") == 0; }, 30s))
      << text_of(w(), "#toastMsg");
  // The "&&" yields null if the composer was closed after all, so the comparison fails with a
  // clear value and not with a script error.
  EXPECT_EQ(page(w(), "document.getElementById('cTo') && document.getElementById('cTo').value"), "kim@example.org");

  // Discarding while the store is still held: the error shows and the draft stays stored. A
  // save still on its way fails first with its own toast, which names the lock too; the store
  // is let go only once the discard itself has been refused.
  click(w(), ".comp .cfoot [data-act=discard]");
  EXPECT_TRUE(wait_until(
      [&] {
        // Reads the toast once per round and tests both conditions on the same text, which might
        // otherwise change between two reads.
        const std::string shown = text_of(w(), "#toastMsg").get<std::string>();
        return shown.find("locked") != std::string::npos && shown.find("The draft could not be saved") != 0;
      },
      30s))
      << text_of(w(), "#toastMsg");
  ASSERT_TRUE(conn->exec("ROLLBACK"));
  // Stays null when no draft has the subject, which the assertion after the loop reports together
  // with the whole list.
  json kept = nullptr;
  for (const auto& d : drafts()) {
    if (d.value("subject", "") == "Kept") kept = d;
  }
  ASSERT_TRUE(kept.is_object()) << drafts().dump();
  // Deletes the kept draft by command, so that tests running later find none of this one's drafts
  // in the shared store.
  Outcome gone = invoke(w(), "delete_draft", {{"id", std::stoll(kept["id"].get<std::string>().substr(2))}});
  EXPECT_TRUE(gone.ok) << gone;
}

}  // namespace
}  // namespace tovrel
