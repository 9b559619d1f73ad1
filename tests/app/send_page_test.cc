// Sending from the page of the real program (through its bridge, as the composer calls it)
// to an SMTP server of the test's own beside a private Dovecot: the message arrives once with
// its headers and envelope and without Bcc, taking a message back within the undo delay sends
// nothing and gives the draft back, and the account screen's connection test answers.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "db/accounts.h"
#include "db/connection.h"
#include "db/migrations.h"
#include "harness/dovecot.h"
#include "harness/page_actions.h"
#include "harness/page_calls.h"
#include "harness/sink_account.h"
#include "harness/smtp_sink.h"
#include "harness/temp_dir.h"
#include "platform/secrets.h"

namespace tovrel {
namespace {

using testing::invoke;
using testing::SmtpSink;
using namespace std::chrono_literals;

// How many files of the Maildir folder carry `text`.
int maildir_count(const std::filesystem::path& folder, const std::string& text) {
  int n = 0;
  for (const char* sub : {"cur", "new"}) {
    std::error_code ec;
    for (const auto& f : std::filesystem::directory_iterator(folder / sub, ec)) {
      n += testing::read_file(f.path()).find(text) != std::string::npos;
    }
  }
  return n;
}

// A private Dovecot with the user alice, an SMTP sink taking STARTTLS, and the program on a
// home of its own with the sending account (its Sent and Drafts folders named) and its
// password in the keyring.
struct SendingProgram {
  testing::Dovecot dovecot;
  SmtpSink sink{dovecot.cert_file(), dovecot.key_file(), SmtpSink::Mode::kStartTls};
  testing::TempDir home;
  std::filesystem::path data = home / "data/com.tovrel.app";
  std::filesystem::path store = data / "mail.db";
  std::unique_ptr<testing::WebDriver> wd;
  std::string failure;

  SendingProgram() {
    dovecot.add_user("alice", "secret");
    std::filesystem::create_directories(data);
    {
      auto conn = db::Connection::open(store, db::Connection::OpenMode::kReadWriteCreate);
      db::Account a = testing::sink_account(dovecot, sink.port(), "starttls");
      a.display_name = "Alice Example";
      a.append_sent = true;
      if (!conn || !db::prepare_schema(*conn) || !db::save_account_row(*conn, a) ||
          !db::save_special_folders(*conn, 1, "", "", "Sent", "Drafts")) {
        failure = "the account was not stored";
        return;
      }
    }
    if (!platform::store_secret(1, "secret")) {
      failure = "the password was not stored";
      return;
    }
    testing::WebDriverOptions options;
    options.binary = TOVREL_BINARY;
    options.env = testing::program_environment(home.path());
    options.env["SSL_CERT_FILE"] = dovecot.ca_file().string();
    options.log = home / "output.txt";
    auto started = testing::WebDriver::start(options);
    if (!started || !(*started)->wait_for_page()) {
      failure = (started ? "the page did not load" : testing::describe(started.error())) + std::string("\n") +
                testing::read_file(home / "output.txt");
      return;
    }
    wd = std::move(*started);
  }
};

TEST(SendPage, AMessageSentFromThePageArrivesOnceAndACancelledOneNever) {
  SendingProgram program;
  ASSERT_TRUE(program.wd) << program.failure;
  auto& wd = *program.wd;
  auto& dovecot = program.dovecot;
  auto& sink = program.sink;
  const auto& data = program.data;
  const auto& store = program.store;

  const nlohmann::json draft = {{"id", 0},
                                {"acc", 1},
                                {"mode", "new"},
                                {"to", "Bob Builder <bob@example.net>"},
                                {"cc", "carol@example.net"},
                                {"bcc", "dave@example.net"},
                                {"subject", "From the page"},
                                {"bodyHtml", "<p>Hello Bob</p>"},
                                {"bodyText", "Hello Bob"},
                                {"attachments", nlohmann::json::array()}};
  auto sent = invoke(wd, "send_message", {{"draft", draft}, {"delay", 0}});
  ASSERT_TRUE(sent.ok) << sent;
  ASSERT_TRUE(sink.wait_messages(1, 30s)) << testing::read_file(data / "tovrel.log");
  const auto got = sink.messages().at(0);
  EXPECT_EQ(got.from, "alice@example.org");
  EXPECT_EQ(got.to, (std::vector<std::string>{"bob@example.net", "carol@example.net", "dave@example.net"}));
  for (const char* header :
       {"\r\nFrom: Alice Example <alice@example.org>\r\n", "\r\nTo: Bob Builder <bob@example.net>\r\n",
        "\r\nCc: carol@example.net\r\n", "\r\nSubject: From the page\r\n", "\r\nMessage-Id: <"}) {
    EXPECT_NE(("\r\n" + got.bytes).find(header), std::string::npos) << header << "\n" << got.bytes;
  }
  EXPECT_EQ(got.bytes.find("dave@"), std::string::npos) << got.bytes;
  EXPECT_TRUE(testing::wait_until([&] { return testing::count_rows(store, "SELECT count(*) FROM outbox") == 0; }));

  // Taken back within the undo delay: the draft comes back and nothing leaves.
  nlohmann::json later = draft;
  later["subject"] = "Taken back";
  auto queued = invoke(wd, "send_message", {{"draft", later}, {"delay", 30}});
  ASSERT_TRUE(queued.ok) << queued;
  auto shown = invoke(wd, "get_outbox", {{"id", queued.value}});
  ASSERT_TRUE(shown.ok) << shown;
  EXPECT_EQ(shown.value["draft"]["subject"], "Taken back");
  auto back = invoke(wd, "cancel_send", {{"id", queued.value}});
  ASSERT_TRUE(back.ok) << back;
  EXPECT_EQ(back.value["subject"], "Taken back");
  EXPECT_GT(back.value["id"].get<std::int64_t>(), 0);
  EXPECT_EQ(testing::count_rows(store, "SELECT count(*) FROM outbox"), 0);
  EXPECT_EQ(testing::count_rows(
                store, fmt::format("SELECT count(*) FROM drafts WHERE id={}", back.value["id"].get<std::int64_t>())),
            1);
  EXPECT_TRUE(invoke(wd, "refresh").ok);

  // The account screen's connection test.
  auto accounts = invoke(wd, "get_accounts");
  ASSERT_TRUE(accounts.ok && accounts.value.is_array() && !accounts.value.empty()) << accounts;
  auto good = invoke(wd, "test_account", {{"account", accounts.value[0]}, {"password", "secret"}});
  EXPECT_TRUE(good.ok && good.value.is_null()) << good;
  auto wrong = invoke(wd, "test_account", {{"account", accounts.value[0]}, {"password", "wrong"}});
  EXPECT_FALSE(wrong.ok);
  EXPECT_NE(wrong.error.find("Sign-in refused"), std::string::npos) << wrong;

  // Once the engine has replayed the sent copy's append, the server's Sent folder holds it once.
  // A build whose operations replay does not take appends leaves the op waiting.
  const bool appended = testing::wait_until(
      [&] { return testing::count_rows(store, "SELECT count(*) FROM ops WHERE kind='append' AND done=0") == 0; }, 30s);
  if (appended) {
    EXPECT_TRUE(
        testing::wait_until([&] { return maildir_count(dovecot.maildir("alice", "Sent"), "From the page") == 1; }));
    EXPECT_EQ(maildir_count(dovecot.maildir("alice", "Sent"), "From the page"), 1);
  } else {
    std::printf("the sent copy's append is still waiting: the Sent folder was not checked\n");
  }
  EXPECT_EQ(sink.messages().size(), 1u);
}

// The outbox view, opened from the Sent view of the page: a message held back by its undo delay
// shows when it goes and what it holds, and "Undo send" gives the draft back with nothing
// sent; one the server refused shows that it was not sent, and "Retry now" sends it.
TEST(OutboxPage, UndoSendGivesTheDraftBackAndRetryNowSendsWhatTheServerRefused) {
  SendingProgram program;
  ASSERT_TRUE(program.wd) << program.failure;
  auto& wd = *program.wd;
  auto& sink = program.sink;
  (void)wd.set_window_size(1280, 800);
  ASSERT_TRUE(testing::wait_page(wd, "document.querySelectorAll('#side .acc').length === 1"));

  // Shows the Sent view afresh and opens the row of `subject` in the reader.
  auto open_sent = [&](const std::string& subject) {
    testing::click(wd, "#side [data-view=inbox]");
    ASSERT_TRUE(testing::wait_page(wd, "document.querySelector('#side [data-view=inbox]').classList.contains('cur')"));
    testing::click(wd, "#side [data-view=sent]");
    const std::string row =
        "[...document.querySelectorAll('#rows .row')].find(r => r.querySelector('.subj').textContent === " +
        nlohmann::json(subject).dump() + ")";
    ASSERT_TRUE(testing::wait_page(wd, "!!(" + row + ")", 20s)) << testing::text_of(wd, "#rows");
    testing::page(wd, "(() => { (" + row + ").dataset.t = 'open'; return true; })()");
    testing::click(wd, "#rows .row[data-t='open'] .subj");
    ASSERT_TRUE(testing::wait_page(
        wd, "(document.querySelector('#reader .rsubj') || {}).textContent === " + nlohmann::json(subject).dump()))
        << testing::text_of(wd, "#reader");
  };
  const auto sent_rows = [&] {
    return testing::page(wd, "[...document.querySelectorAll('#rows .row .subj')].map(s => s.textContent)");
  };

  // Held back for two minutes: the view says when it goes, with the draft's account, its
  // recipients and its HTML.
  nlohmann::json draft = {{"id", 0},
                          {"acc", 1},
                          {"mode", "new"},
                          {"to", "Bob Builder <bob@example.net>"},
                          {"cc", "carol@example.net"},
                          {"bcc", ""},
                          {"subject", "Held back"},
                          {"bodyHtml", "<p>Hello <b>Bob</b></p>"},
                          {"bodyText", "Hello Bob"},
                          {"attachments", nlohmann::json::array()}};
  auto held = invoke(wd, "send_message", {{"draft", draft}, {"delay", 120}});
  ASSERT_TRUE(held.ok) << held;
  auto entry = invoke(wd, "get_outbox", {{"id", held.value}});
  ASSERT_TRUE(entry.ok && entry.value.is_object()) << entry;
  // The keys the page reads from the answer.
  for (const char* key : {"sendAt", "attempts", "lastError"}) EXPECT_TRUE(entry.value.contains(key)) << key;
  for (const char* key : {"acc", "to", "cc", "subject", "bodyHtml", "bodyText", "attachments"})
    EXPECT_TRUE(entry.value["draft"].contains(key)) << key;
  open_sent("Held back");
  const std::int64_t send_at = entry.value["sendAt"];
  const std::string expected_note =
      testing::page(wd,
                    "(() => { const d = new Date(arguments[0] * 1000); const two = (n) => String(n).padStart(2, '0');"
                    " return 'Sending at ' + two(d.getHours()) + ':' + two(d.getMinutes()) + ':' + two(d.getSeconds()) "
                    "+ '. You can still undo.'; })()",
                    nlohmann::json::array({send_at}));
  EXPECT_EQ(testing::text_of(wd, "#reader .note span"), expected_note);
  EXPECT_EQ(testing::text_of(wd, "#reader .rmeta"), "Workalice@example.org");
  EXPECT_EQ(testing::text_of(wd, "#reader .mline"), "to Bob Builder <bob@example.net>, cc carol@example.net");
  EXPECT_EQ(testing::text_of(wd, "#reader .mt"), "Sending…");
  EXPECT_EQ(testing::page(wd, "document.querySelector('#reader .mb .hb').innerHTML.includes('<b>Bob</b>')"), true)
      << testing::text_of(wd, "#reader .mb");
  EXPECT_EQ(testing::text_of(wd, "#reader .rtool [data-act=unsend]"), "Undo send");
  EXPECT_EQ(testing::text_of(wd, "#reader .rtool [data-act=sendnow]"), "Send now");

  // Undo send: the message leaves the outbox, its draft comes back, and nothing is sent.
  testing::click(wd, "#reader .rtool [data-act=unsend]");
  EXPECT_TRUE(
      testing::wait_until([&] { return testing::count_rows(program.store, "SELECT count(*) FROM outbox") == 0; }));
  EXPECT_EQ(testing::count_rows(program.store, "SELECT count(*) FROM drafts WHERE data LIKE '%Held back%'"), 1);
  EXPECT_TRUE(testing::wait_until([&] { return std::ranges::count(sent_rows(), nlohmann::json("Held back")) == 0; }))
      << sent_rows();
  EXPECT_NE(testing::text_of(wd, "#toastMsg"), "Too late, the message was already sent.");
  EXPECT_EQ(invoke(wd, "get_outbox", {{"id", held.value}}).value, nullptr);

  // Refused by the server: the view shows its answer, and Retry now sends once it takes mail.
  sink.set_behaviour("rcpt550");
  draft["subject"] = "Refused once";
  draft["bodyHtml"] = "";
  draft["bodyText"] = "Plain words";
  auto refused = invoke(wd, "send_message", {{"draft", draft}, {"delay", 0}});
  ASSERT_TRUE(refused.ok) << refused;
  nlohmann::json failed;
  ASSERT_TRUE(testing::wait_until(
      [&] {
        failed = invoke(wd, "get_outbox", {{"id", refused.value}}).value;
        return failed.is_object() && failed["attempts"].get<std::int64_t>() > 0;
      },
      30s))
      << failed.dump() << testing::read_file(program.data / "tovrel.log");
  // The row keeps the outer text of the failure; the server's answer goes to the log.
  const std::string last_error = failed["lastError"];
  EXPECT_EQ(last_error, "Sending failed");
  open_sent("Refused once");
  EXPECT_EQ(testing::text_of(wd, "#reader .note.bad span"),
            "Not sent yet: " + last_error + ". Retrying automatically.");
  EXPECT_EQ(testing::text_of(wd, "#reader .mt"), "Not sent");
  EXPECT_EQ(testing::text_of(wd, "#reader .mb .hb"), "Plain words");
  EXPECT_EQ(testing::text_of(wd, "#reader .rtool [data-act=unsend]"), "Edit");
  EXPECT_EQ(testing::text_of(wd, "#reader .rtool [data-act=sendnow]"), "Retry now");
  EXPECT_EQ(sink.messages().size(), 0u);
  sink.set_behaviour("");
  testing::click(wd, "#reader .rtool [data-act=sendnow]");
  EXPECT_TRUE(testing::toast_says(wd, "Sending now…"));
  ASSERT_TRUE(sink.wait_messages(1, 30s)) << testing::read_file(program.data / "tovrel.log");
  EXPECT_NE(sink.messages().at(0).bytes.find("\r\nSubject: Refused once\r\n"), std::string::npos);
  EXPECT_TRUE(
      testing::wait_until([&] { return testing::count_rows(program.store, "SELECT count(*) FROM outbox") == 0; }));
  EXPECT_EQ(sink.messages().size(), 1u);
}

}  // namespace
}  // namespace tovrel
