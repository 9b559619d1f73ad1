// The real program's commands, called through its page as the interface calls them, against a
// private Dovecot and an SMTP sink: outbox ids are never handed out twice, a label needs an
// existing account, and an account on a server that keeps every folder under the inbox (its
// personal namespace "INBOX." with "."; the short capability list of such servers: no IDLE,
// MOVE, UIDPLUS, CONDSTORE or SPECIAL-USE) gets its archive there and stays online beside a
// nested folder, with the whole sync, the actions and the Sent copy working.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <sstream>

#include "db/accounts.h"
#include "db/connection.h"
#include "db/migrations.h"
#include "harness/dovecot.h"
#include "harness/imap_fixture.h"
#include "harness/page_calls.h"
#include "harness/sink_account.h"
#include "harness/smtp_sink.h"
#include "harness/temp_dir.h"
#include "platform/secrets.h"

namespace tovrel {
namespace {

using testing::invoke;
using testing::SmtpSink;
using testing::wait_until;
using namespace std::chrono_literals;

testing::Dovecot::Options under_the_inbox() {
  testing::Dovecot::Options o;
  o.special_folders = {};
  o.separator = '.';
  o.prefix = "INBOX.";
  o.capabilities = testing::Dovecot::kInboxNamespaceCapabilities;
  return o;
}

// The program on a home of its own with account 1 (alice on the Dovecot, sending through the
// sink, Sent copies on) and its password in the keyring; `before` fills the server first.
struct MailProgram {
  testing::Dovecot dovecot;
  SmtpSink sink{dovecot.cert_file(), dovecot.key_file(), SmtpSink::Mode::kStartTls};
  testing::TempDir home;
  std::filesystem::path data = home / "data/com.tovrel.app";
  std::filesystem::path store = data / "mail.db";
  std::unique_ptr<testing::WebDriver> wd;
  std::string failure;

  explicit MailProgram(testing::Dovecot::Options options = {},
                       const std::function<void(testing::Dovecot&)>& before = {})
      : dovecot(std::move(options)) {
    dovecot.add_user("alice", "secret");
    if (before) before(dovecot);
    std::filesystem::create_directories(data);
    {
      auto conn = db::Connection::open(store, db::Connection::OpenMode::kReadWriteCreate);
      db::Account a = testing::sink_account(dovecot, sink.port(), "starttls");
      a.append_sent = true;
      if (!conn || !db::prepare_schema(*conn) || !db::save_account_row(*conn, a)) {
        failure = "the account was not stored";
        return;
      }
    }
    if (!platform::store_secret(1, "secret")) {
      failure = "the password was not stored";
      return;
    }
    testing::WebDriverOptions o;
    o.binary = TOVREL_BINARY;
    o.env = testing::program_environment(home.path());
    o.env["SSL_CERT_FILE"] = dovecot.ca_file().string();
    o.log = home / "output.txt";
    auto started = testing::WebDriver::start(o);
    if (!started || !(*started)->wait_for_page()) {
      failure = (started ? "the page did not load" : testing::describe(started.error())) + std::string("\n") +
                testing::read_file(home / "output.txt");
      return;
    }
    wd = std::move(*started);
  }

  std::int64_t count(const std::string& sql) const { return testing::count_rows(store, sql); }
  std::string log() const { return testing::read_file(data / "tovrel.log"); }

  // How many messages of the server folder carry the Message-ID.
  int on_server(const std::string& folder, const std::string& message_id) {
    const std::string out =
        dovecot.doveadm({"-f", "flow", "fetch", "-u", "alice", "hdr.message-id", "mailbox", folder, "all"});
    int n = 0;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) n += line.find("<" + message_id + ">") != std::string::npos;
    return n;
  }
  // The conversation of the stored message, as the page names it.
  std::string conv_of(const std::string& message_id) {
    auto conn = db::Connection::open(store, db::Connection::OpenMode::kReadOnly);
    if (!conn) return "";
    auto st = conn->prepare("SELECT thread_id FROM messages WHERE account_id=1 AND message_id=?1");
    if (!st) return "";
    st->bind(1, message_id);
    auto row = st->step();
    return row && *row ? "1:" + st->column_text(0) : "";
  }
  // The account's state as get_status tells it.
  std::string state() {
    auto s = invoke(*wd, "get_status");
    if (!s.ok || !s.value["accounts"].is_array() || s.value["accounts"].empty()) return "";
    return s.value["accounts"][0]["state"].get<std::string>() + " " +
           s.value["accounts"][0]["message"].get<std::string>();
  }
};

nlohmann::json draft_to_bob(const std::string& subject) {
  return {{"id", 0},
          {"acc", 1},
          {"mode", "new"},
          {"to", "bob@example.net"},
          {"subject", subject},
          {"bodyHtml", "<p>Hi</p>"},
          {"bodyText", "Hi"},
          {"attachments", nlohmann::json::array()}};
}

TEST(MailboxCommands, AnOutboxIdIsNeverHandedOutTwiceAndALateUndoTouchesNoOtherMessage) {
  MailProgram program;
  ASSERT_TRUE(program.wd) << program.failure;
  auto& wd = *program.wd;

  auto first = invoke(wd, "send_message", {{"draft", draft_to_bob("First")}, {"delay", 0}});
  ASSERT_TRUE(first.ok) << first;
  ASSERT_TRUE(program.sink.wait_messages(1, 30s)) << program.log();
  ASSERT_TRUE(wait_until([&] { return program.count("SELECT count(*) FROM outbox") == 0; }, 30s));

  auto second = invoke(wd, "send_message", {{"draft", draft_to_bob("Second")}, {"delay", 30}});
  ASSERT_TRUE(second.ok) << second;
  EXPECT_GT(second.value.get<std::int64_t>(), first.value.get<std::int64_t>());

  // The first message's Undo, clicked after it went: nothing comes back and the second stays.
  auto late = invoke(wd, "cancel_send", {{"id", first.value}});
  ASSERT_TRUE(late.ok) << late;
  EXPECT_TRUE(late.value.is_null()) << late;
  EXPECT_EQ(program.count(
                fmt::format("SELECT count(*) FROM outbox WHERE id={} AND sending=0", second.value.get<std::int64_t>())),
            1);
  EXPECT_EQ(program.count("SELECT count(*) FROM drafts"), 0);

  auto back = invoke(wd, "cancel_send", {{"id", second.value}});
  ASSERT_TRUE(back.ok) << back;
  EXPECT_EQ(back.value["subject"], "Second");
  EXPECT_EQ(program.count("SELECT count(*) FROM outbox"), 0);
  EXPECT_EQ(program.sink.messages().size(), 1u);
}

TEST(MailboxCommands, ALabelForAnAccountThatDoesNotExistIsRefusedAndNothingIsWritten) {
  MailProgram program;
  ASSERT_TRUE(program.wd) << program.failure;
  auto made = invoke(*program.wd, "create_label", {{"account", 99}, {"name", "Work/Projects"}});
  EXPECT_FALSE(made.ok) << made;
  EXPECT_EQ(made.error, "account not found");
  EXPECT_EQ(program.count("SELECT count(*) FROM mailboxes WHERE account_id=99"), 0);
  EXPECT_EQ(program.count("SELECT count(*) FROM ops WHERE account_id=99"), 0);
}

// A new account on such a server lists only INBOX: no name tells where folders may go, and a
// CREATE outside the namespace is refused. The archive goes under the namespace and Done works.
TEST(MailboxCommands, ANewAccountOnAServerWithFoldersUnderTheInboxArchivesThere) {
  MailProgram program(under_the_inbox(), [](testing::Dovecot& d) {
    d.write_maildir("alice", "INBOX", {imap::test_message(1), imap::test_message(2)});
  });
  ASSERT_TRUE(program.wd) << program.failure;
  ASSERT_TRUE(wait_until(
      [&] {
        return program.count("SELECT count(*) FROM messages WHERE folder='INBOX' AND uid IS NOT NULL") == 2 &&
               program.state().starts_with("ok");
      },
      60s))
      << program.state() << "\n"
      << program.log();
  EXPECT_EQ(program.count("SELECT count(*) FROM accounts WHERE archive_folder='INBOX.Archive'"), 1);
  EXPECT_EQ(program.log().find("Could not create folder"), std::string::npos) << program.log();

  auto done = invoke(*program.wd, "act", {{"convs", {program.conv_of("m1@example.org")}}, {"action", "done"}});
  ASSERT_TRUE(done.ok) << done;
  EXPECT_TRUE(wait_until([&] { return program.on_server("INBOX.Archive", "m1@example.org") == 1; }, 60s))
      << program.log();
  EXPECT_TRUE(wait_until([&] { return program.on_server("INBOX", "m1@example.org") == 0; }, 30s));
  EXPECT_EQ(program.on_server("INBOX", "m2@example.org"), 1);
}

// A nested folder makes the server list its parent \Noselect: the parent is kept for the tree,
// never selected, and the account stays online while everything else syncs and acts.
TEST(MailboxCommands, ANestedFolderUnderTheInboxLeavesTheAccountOnlineAndEverythingWorks) {
  MailProgram program(under_the_inbox(), [](testing::Dovecot& d) {
    d.write_maildir("alice", "INBOX", {imap::test_message(1), imap::test_message(2), imap::test_message(3)});
    for (const char* folder : {"INBOX.Sent", "INBOX.Trash", "INBOX.Projects.2026"})
      d.doveadm({"mailbox", "create", "-u", "alice", folder});
    d.deliver("alice", "INBOX.Projects.2026", imap::test_message(4));
  });
  ASSERT_TRUE(program.wd) << program.failure;
  auto& wd = *program.wd;
  ASSERT_TRUE(wait_until(
      [&] {
        return program.count("SELECT count(*) FROM messages WHERE folder='INBOX' AND uid IS NOT NULL") == 3 &&
               program.count("SELECT count(*) FROM messages WHERE folder='INBOX.Projects.2026' AND uid=1") == 1 &&
               program.state().starts_with("ok");
      },
      60s))
      << program.state() << "\n"
      << program.log();
  EXPECT_EQ(program.count("SELECT count(*) FROM mailboxes WHERE name='INBOX.Projects' AND selectable=0"), 1);
  EXPECT_EQ(program.log().find("doesn't exist"), std::string::npos) << program.log();
  EXPECT_EQ(program.count("SELECT count(*) FROM folders WHERE name='INBOX.Projects'"), 0);

  auto done = invoke(wd, "act", {{"convs", {program.conv_of("m1@example.org")}}, {"action", "done"}});
  ASSERT_TRUE(done.ok) << done;
  auto trash = invoke(wd, "act", {{"convs", {program.conv_of("m2@example.org")}}, {"action", "trash"}});
  ASSERT_TRUE(trash.ok) << trash;
  // Labelled out of the inbox on a server without labels: the message moves to that folder.
  auto label =
      invoke(wd, "act",
             {{"convs", {program.conv_of("m3@example.org")}}, {"action", "label"}, {"label", "INBOX.Projects.2026"}});
  ASSERT_TRUE(label.ok) << label;
  auto sent = invoke(wd, "send_message", {{"draft", draft_to_bob("Nested")}, {"delay", 0}});
  ASSERT_TRUE(sent.ok) << sent;

  EXPECT_TRUE(wait_until(
      [&] {
        const std::string inbox = program.dovecot.doveadm(
            {"-f", "flow", "fetch", "-u", "alice", "hdr.message-id", "mailbox", "INBOX", "all"});
        return inbox.find("@example.org") == std::string::npos &&
               program.on_server("INBOX.Archive", "m1@example.org") == 1 &&
               program.on_server("INBOX.Trash", "m2@example.org") == 1 &&
               program.on_server("INBOX.Projects.2026", "m3@example.org") == 1 &&
               program.count("SELECT count(*) FROM messages WHERE folder='INBOX'") == 0;
      },
      60s))
      << program.log();
  ASSERT_TRUE(program.sink.wait_messages(1, 30s)) << program.log();
  const std::string bytes = program.sink.messages().at(0).bytes;
  const auto at = bytes.find("Message-Id: <");
  ASSERT_NE(at, std::string::npos) << bytes;
  const std::string mid = bytes.substr(at + 13, bytes.find('>', at) - at - 13);
  EXPECT_TRUE(wait_until([&] { return program.on_server("INBOX.Sent", mid) == 1; }, 60s)) << program.log();
  EXPECT_TRUE(wait_until([&] { return program.count("SELECT count(*) FROM ops WHERE done=0") == 0; }, 60s));
  EXPECT_EQ(program.on_server("INBOX.Sent", mid), 1);
  EXPECT_TRUE(program.state().starts_with("ok")) << program.state();
}

}  // namespace
}  // namespace tovrel
