// The real program killed at the two moments of sending that leave a durable step unrecorded:
// after the delivery journal names a delivered message but before the store has taken the
// delivery, and after the server accepted the sent copy's APPEND but before its operation is
// marked done. Started again, it must neither send the message a second time nor leave the
// server's Sent folder with anything but exactly one copy.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <sstream>

#include "db/accounts.h"
#include "db/connection.h"
#include "db/migrations.h"
#include "db/outbox.h"
#include "drafts/draft.h"
#include "harness/child_process.h"
#include "harness/dovecot.h"
#include "harness/sink_account.h"
#include "harness/smtp_sink.h"
#include "harness/temp_dir.h"
#include "lib/crash_point.h"
#include "platform/secrets.h"

namespace tovrel {
namespace {

using testing::ChildProcess;
using testing::SmtpSink;
using testing::TempDir;
using testing::wait_until;
using namespace std::chrono_literals;

// The parameter is the name of a crash point. It goes to the program in an environment variable
// and also into the subject, so each case looks for its own message.
class SendCrashPoint : public ::testing::TestWithParam<const char*> {};

// How many messages of the server folder carry this subject.
int on_server(testing::Dovecot& dovecot, const std::string& folder, const std::string& subject) {
  // The flow format prints one line per message, so counting matching lines counts messages. The
  // match is by substring: a longer subject beginning with this one would count too.
  const std::string out =
      dovecot.doveadm({"-f", "flow", "fetch", "-u", "alice", "hdr.subject", "mailbox", folder, "all"});
  int n = 0;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) n += line.find("hdr.subject=" + subject) != std::string::npos;
  return n;
}

TEST_P(SendCrashPoint, OneDeliveryAndOneSentCopyAfterTheRestart) {
  const std::string point = GetParam();
  const std::string subject = "sent once " + point;

  testing::Dovecot dovecot;
  dovecot.add_user("alice", "secret");
  SmtpSink sink(dovecot.cert_file(), dovecot.key_file(), SmtpSink::Mode::kStartTls);

  TempDir home;
  const auto data = home / "data/com.tovrel.app";
  std::filesystem::create_directories(data);
  const auto store = data / "mail.db";
  {
    // The connection lives only in this block, so it is closed before the program opens the same
    // store.
    auto conn = db::Connection::open(store, db::Connection::OpenMode::kReadWriteCreate);
    ASSERT_TRUE(conn);
    ASSERT_TRUE(db::prepare_schema(*conn));
    db::Account a = testing::sink_account(dovecot, sink.port(), "starttls");
    a.append_sent = true;
    const auto id = db::save_account_row(*conn, a);
    ASSERT_TRUE(id) << error_text(id.error());
    ASSERT_TRUE(db::save_special_folders(*conn, *id, "Archive", "Junk", "Sent", "Drafts"));
    drafts::Draft d{.acc = *id, .mode = "new", .to = "bob@example.net", .subject = subject, .body_text = "once"};
    // The last argument, 0, makes the message due at once, so the first start sends it without any
    // action on the page.
    ASSERT_TRUE(db::insert_outbox(*conn, *id, drafts::write_draft_json(d), 0));
  }
  // The password is filed under 1, the id the first account gets in a fresh store. Saving another
  // account before it would break the match.
  ASSERT_TRUE(platform::store_secret(1, "secret"));

  auto env = testing::program_environment(home.path());
  // The test servers' certificates come from a private CA, which the program's TLS check has to
  // know.
  env["SSL_CERT_FILE"] = dovecot.ca_file().string();
  const auto output = home / "output.txt";
  auto start = [&](const std::map<std::string, std::string>& extra) {
    wait_until([] { return !testing::bus_name_taken("com.tovrel.app"); });
    // A copy, so the crash variable of the first start does not reach the second.
    auto with = env;
    for (const auto& [k, v] : extra) with[k] = v;
    return std::make_unique<ChildProcess>(std::vector<std::string>{TOVREL_BINARY}, with, output);
  };

  {
    auto app = start({{kCrashPointVariable, point}});
    // An empty result means the program was still running after 90 s. The exit code itself is not
    // compared.
    const auto code = app->wait(90s);
    ASSERT_TRUE(code.has_value()) << "the program did not reach " << point << "\n"
                                  << testing::read_file(data / "tovrel.log");
  }
  // Both points lie after the delivery, so a second message later on can only come from the
  // restart.
  ASSERT_EQ(sink.messages().size(), 1u);

  auto app = start({});
  const std::string sent_rows =
      fmt::format("SELECT count(*) FROM messages WHERE folder='Sent' AND subject='{}' AND uid IS NOT NULL", subject);
  const std::string placeholders = "SELECT count(*) FROM messages WHERE uid IS NULL";
  // An empty outbox is not enough, since the append may still wait in ops. The test for sent rows
  // is >= 1 so that a duplicate ends the wait and fails the exact count below instead of timing
  // out.
  const bool settled = wait_until(
      [&] {
        return testing::count_rows(store, "SELECT count(*) FROM outbox") == 0 &&
               testing::count_rows(store, "SELECT count(*) FROM ops WHERE done=0") == 0 &&
               testing::count_rows(store, sent_rows) >= 1 && testing::count_rows(store, placeholders) == 0;
      },
      120s);
  const std::string log = testing::read_file(data / "tovrel.log");
  // Stopped before the assertion on settled, so the exit code is checked even when the wait ran
  // out.
  EXPECT_EQ(app->terminate(), 0) << testing::read_file(output);
  ASSERT_TRUE(settled) << log;

  EXPECT_EQ(sink.messages().size(), 1u);
  EXPECT_EQ(on_server(dovecot, "Sent", subject), 1);
  EXPECT_EQ(testing::count_rows(store, sent_rows), 1);
  EXPECT_FALSE(std::filesystem::exists(data / "outbox-delivered"));
}

INSTANTIATE_TEST_SUITE_P(Program, SendCrashPoint, ::testing::Values("delivery-journal-written", "append-accepted"),
                         [](const auto& info) {
                           // Test names may not contain the hyphens of the parameters, so the
                           // index picks one. The order must match Values, and a third value would
                           // repeat the second name.
                           return std::string(info.index == 0 ? "AfterTheJournalBeforeTheStore"
                                                              : "AfterTheAppendBeforeItsDoneMark");
                         });

}  // namespace
}  // namespace tovrel
