// Sending from the composer of the real program to an SMTP server of the test's own: a message
// with a picture and an attachment is sent, taken back with the toast's Undo within the delay
// (it returns as a draft with its body), sent again, and what reaches the server matches what
// the composer showed: subject, recipients, body text, the picture as a cid part, the file.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cctype>

#include "db/accounts.h"
#include "db/connection.h"
#include "db/migrations.h"
#include "harness/dovecot.h"
#include "harness/page_actions.h"
#include "harness/program_page.h"
#include "harness/sink_account.h"
#include "harness/smtp_sink.h"
#include "platform/secrets.h"

namespace tovrel {
namespace {

using nlohmann::json;
using testing::click;
using testing::page;
using testing::text_of;
using testing::wait_page;
using testing::wait_until;
using namespace std::chrono_literals;

// A 2 x 2 red PNG.
const std::string kDot =
    "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAAEklEQVR42mP8z8DwnwEJMBIWAADsWQX/tCP6sgAAAABJRU5ErkJggg==";

TEST(ComposerSend, WhatReachesTheServerIsWhatTheComposerShowedAndUndoBringsTheDraftBack) {
  testing::Dovecot dovecot;
  dovecot.add_user("alice", "secret");
  testing::SmtpSink sink(dovecot.cert_file(), dovecot.key_file(), testing::SmtpSink::Mode::kStartTls);
  testing::Home home;
  std::filesystem::create_directories(home.data_dir());
  {
    auto conn = db::Connection::open(home.data_dir() / "mail.db", db::Connection::OpenMode::kReadWriteCreate);
    ASSERT_TRUE(conn);
    ASSERT_TRUE(db::prepare_schema(*conn));
    ASSERT_TRUE(db::save_account_row(*conn, testing::sink_account(dovecot, sink.port(), "starttls")));
  }
  ASSERT_TRUE(platform::store_secret(1, "secret"));
  const auto answers = home.dir / "dialog-answers.txt";
  const auto picture = home.dir / "dot.png";
  const auto file = home.dir / "terms.txt";
  testing::write_file(file, "the terms\n");
  std::string why;
  auto wd = testing::start_with(
      home, {{"SSL_CERT_FILE", dovecot.ca_file().string()}, {"TOVREL_TEST_DIALOG_ANSWERS", answers.string()}}, why);
  ASSERT_TRUE(wd) << why;
  testing::WebDriver& w = *wd;
  ASSERT_TRUE(wait_page(w, "document.querySelectorAll('#side .acc').length === 1"));
  {
    json bytes = page(w, "Array.from(atob(arguments[0]), ch => ch.charCodeAt(0))", json::array({kDot}));
    std::string raw;
    for (const auto& b : bytes) raw.push_back(static_cast<char>(b.get<int>()));
    testing::write_file(picture, raw);
  }
  testing::write_file(answers, picture.string() + "\n" + file.string() + "\n");

  click(w, "#side [data-do=compose]");
  ASSERT_TRUE(wait_page(w, "!!document.querySelector('.comp.full #cBody')"));
  testing::type(w, "#cTo", "bob@example.net");
  testing::type(w, "#cSubj", "Terms for you");
  click(w, "#cBody");
  (void)w.execute(
      "const b = document.getElementById('cBody'); const r = document.createRange();"
      " r.setStart(b.firstChild, 0); r.collapse(true); getSelection().removeAllRanges(); getSelection().addRange(r);");
  auto typed = w.press_keys({"H", "i", " ", "B", "o", "b"});
  ASSERT_TRUE(typed);
  click(w, ".comp [data-fmt=image]");
  ASSERT_TRUE(wait_page(w, "!!document.querySelector('#cBody img')"));
  click(w, ".comp [data-act=attach]");
  ASSERT_TRUE(wait_page(w, "document.querySelectorAll('#cAtt .achip').length === 1"));
  const json shown = page(w, "document.getElementById('cBody').innerHTML");

  // Send, then Undo within the delay (10 seconds by default).
  click(w, ".comp [data-act=send]");
  ASSERT_TRUE(wait_page(w,
                        "document.getElementById('toastMsg').textContent === 'On its way…' && "
                        "!document.getElementById('toastUndo').hidden"))
      << text_of(w, "#toastMsg");
  EXPECT_EQ(page(w, "!!document.querySelector('.comp')"), false);
  click(w, "#toastUndo");
  ASSERT_TRUE(
      wait_page(w, "document.getElementById('toastMsg').textContent === 'Sending cancelled. Your draft is back.'"))
      << text_of(w, "#toastMsg");
  ASSERT_TRUE(wait_page(w, "!!document.querySelector('.comp.full #cBody')"));
  EXPECT_EQ(page(w, "document.getElementById('cBody').innerHTML"), shown);
  EXPECT_EQ(page(w, "document.getElementById('cSubj').value"), "Terms for you");
  EXPECT_EQ(page(w, "document.querySelectorAll('#cAtt .achip').length"), 1);
  EXPECT_TRUE(sink.messages().empty());

  // Sent again (once the toast no longer lies over the foot), it reaches the server when the
  // delay has passed.
  ASSERT_TRUE(wait_page(w, "document.getElementById('toast').hidden", 8s));
  click(w, ".comp [data-act=send]");
  ASSERT_TRUE(wait_page(w, "document.getElementById('toastMsg').textContent === 'On its way…'"))
      << text_of(w, "#toastMsg");
  ASSERT_TRUE(sink.wait_messages(1, 60s)) << testing::read_file(home.data_dir() / "tovrel.log");
  const auto got = sink.messages().at(0);
  EXPECT_EQ(got.to, std::vector<std::string>{"bob@example.net"});
  EXPECT_NE(got.bytes.find("\r\nSubject: Terms for you\r\n"), std::string::npos) << got.bytes;
  EXPECT_NE(got.bytes.find("Hi Bob"), std::string::npos) << got.bytes;
  EXPECT_NE(got.bytes.find("src=\"cid:"), std::string::npos) << got.bytes;
  std::string lower = got.bytes;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_NE(lower.find("\r\ncontent-id: <"), std::string::npos) << got.bytes;
  EXPECT_EQ(got.bytes.find("data:image/png"), std::string::npos) << got.bytes;
  EXPECT_NE(got.bytes.find("terms.txt"), std::string::npos) << got.bytes;
  EXPECT_TRUE(wait_until(
      [&] {
        return testing::invoke(w, "list_conversations", {{"view", "drafts"}, {"query", ""}}).value["convs"].empty();
      },
      10s));
  sink.wait_messages(2, 1s);
  EXPECT_EQ(sink.messages().size(), 1u);
}

}  // namespace
}  // namespace tovrel
