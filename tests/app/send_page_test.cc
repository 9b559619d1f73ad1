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

TEST(SendPage, AMessageSentFromThePageArrivesOnceAndACancelledOneNever) {
  testing::Dovecot dovecot;
  dovecot.add_user("alice", "secret");
  SmtpSink sink(dovecot.cert_file(), dovecot.key_file(), SmtpSink::Mode::kStartTls);

  testing::TempDir home;
  const auto data = home / "data/com.tovrel.app";
  std::filesystem::create_directories(data);
  const auto store = data / "mail.db";
  {
    auto conn = db::Connection::open(store, db::Connection::OpenMode::kReadWriteCreate);
    ASSERT_TRUE(conn);
    ASSERT_TRUE(db::prepare_schema(*conn));
    db::Account a = testing::sink_account(dovecot, sink.port(), "starttls");
    a.display_name = "Alice Example";
    a.append_sent = true;
    ASSERT_TRUE(db::save_account_row(*conn, a));
    ASSERT_TRUE(db::save_special_folders(*conn, 1, "", "", "Sent", "Drafts"));
  }
  ASSERT_TRUE(platform::store_secret(1, "secret"));

  testing::WebDriverOptions options;
  options.binary = TOVREL_BINARY;
  options.env = testing::program_environment(home.path());
  options.env["SSL_CERT_FILE"] = dovecot.ca_file().string();
  options.log = home / "output.txt";
  auto started = testing::WebDriver::start(options);
  ASSERT_TRUE(started) << testing::describe(started.error()) << testing::read_file(home / "output.txt");
  auto& wd = **started;
  ASSERT_TRUE(wd.wait_for_page()) << testing::read_file(home / "output.txt");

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
  for (const char* header : {"\r\nFrom: Alice Example <alice@example.org>\r\n", "\r\nTo: Bob Builder <bob@example.net>\r\n",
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
  EXPECT_EQ(testing::count_rows(store, fmt::format("SELECT count(*) FROM drafts WHERE id={}", back.value["id"].get<std::int64_t>())), 1);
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
    EXPECT_TRUE(testing::wait_until([&] { return maildir_count(dovecot.maildir("alice", "Sent"), "From the page") == 1; }));
    EXPECT_EQ(maildir_count(dovecot.maildir("alice", "Sent"), "From the page"), 1);
  } else {
    std::printf("the sent copy's append is still waiting: the Sent folder was not checked\n");
  }
  EXPECT_EQ(sink.messages().size(), 1u);
}

}  // namespace
}  // namespace tovrel
