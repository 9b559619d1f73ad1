// The real program keeps what it writes to its user alone: after a sync against a private
// Dovecot, an opened attachment and a problem report, each of its folders is 0700 and each of
// its files 0600, on a first start and on a start after an earlier version left them readable
// to everyone.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "db/connection.h"
#include "db/migrations.h"
#include "harness/dovecot.h"
#include "harness/dovecot_account.h"
#include "harness/program_page.h"
#include "platform/secrets.h"

namespace tovrel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::wait_until;
using namespace std::chrono_literals;

std::string mail_with_file(const std::string& subject) {
  return "From: Bob <bob@example.org>\r\nTo: alice@example.org\r\nSubject: " + subject + "\r\nMessage-ID: <" + subject +
         "@example.org>\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\n"
         "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
         "--b\r\nContent-Type: text/plain\r\n\r\nsee attached\r\n"
         "--b\r\nContent-Type: text/plain; name=\"notes.txt\"\r\nContent-Disposition: attachment; "
         "filename=\"notes.txt\"\r\n"
         "\r\nprivate notes\r\n--b--\r\n";
}

// The row id of the stored message with this subject; 0 while there is none.
std::int64_t message_id(const fs::path& store, const std::string& subject) {
  auto conn = db::Connection::open(store, db::Connection::OpenMode::kReadOnly);
  if (!conn) return 0;
  auto st = conn->prepare("SELECT id FROM messages WHERE subject = ?1");
  if (!st) return 0;
  st->bind(1, std::string_view(subject));
  auto row = st->step();
  return row && *row ? st->column_int(0) : 0;
}

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 01000000;
}

TEST(ProgramFiles, EveryFolderIs0700AndEveryFile0600AlsoAfterAnEarlierVersionLeftThemOpen) {
  testing::Dovecot dovecot;
  dovecot.add_user("alice", "secret");
  testing::Home home;
  const fs::path data = home.data_dir();
  const fs::path cache = home.dir / "cache/com.tovrel.app";
  const fs::path store = data / "mail.db";
  const std::map<std::string, std::string> env{{"SSL_CERT_FILE", dovecot.ca_file().string()}};
  std::string why;

  // The first start makes the data folder and the store itself; the account is added to that
  // store afterwards, as the settings would.
  {
    auto wd = testing::start_program(home, why, env);
    ASSERT_TRUE(wd) << why;
  }
  {
    auto conn = db::Connection::open(store, db::Connection::OpenMode::kReadWriteCreate);
    ASSERT_TRUE(conn);
    ASSERT_TRUE(testing::add_dovecot_account(*conn, dovecot));
  }
  ASSERT_TRUE(platform::store_secret(1, "secret"));

  struct Run {
    const char* name;
    bool left_open;  // everything of the run before is made 0755 and 0644 first
  };
  for (const Run& run : {Run{"first_sync", false}, Run{"after_an_earlier_version", true}}) {
    SCOPED_TRACE(run.name);
    const std::string subject = std::string("Files ") + run.name;
    dovecot.deliver("alice", "INBOX", mail_with_file(subject));

    std::vector<fs::path> earlier;
    if (run.left_open) {
      // A journal left by a crash is there too.
      if (!fs::exists(data / "mail.db-wal")) testing::write_file(data / "mail.db-wal", "");
      for (const fs::path& root : {data, cache}) {
        earlier.push_back(root);
        for (const auto& e : fs::recursive_directory_iterator(root)) earlier.push_back(e.path());
      }
      for (const fs::path& p : earlier) ASSERT_EQ(::chmod(p.c_str(), fs::is_directory(p) ? 0755 : 0644), 0) << p;
    }

    auto wd = testing::start_program(home, why, env);
    ASSERT_TRUE(wd) << why;
    std::int64_t id = 0;
    ASSERT_TRUE(wait_until([&] { return (id = message_id(store, subject)) > 0; }, 60s))
        << testing::read_file(data / "tovrel.log");
    const auto opened = testing::invoke(*wd, "open_attachment", {{"msgId", id}, {"index", 0}, {"save", false}});
    ASSERT_TRUE(opened.ok) << opened;
    const auto report = testing::invoke(*wd, "report_log");
    ASSERT_TRUE(report.ok) << report;
    ASSERT_TRUE(report.value.is_object()) << report;
    EXPECT_EQ(fs::path(report.value["path"].get<std::string>()), cache / "report/tovrel-log.txt");

    const fs::path attachment = cache / "attachments" / (std::to_string(id) + "-0");
    struct Entry {
      const char* what;
      fs::path path;
      unsigned mode;
    };
    const Entry entries[] = {
        {"data folder", data, 0700},
        {"store", store, 0600},
        {"store journal", data / "mail.db-wal", 0600},
        {"log", data / "tovrel.log", 0600},
        {"cache", cache, 0700},
        {"attachments folder", cache / "attachments", 0700},
        {"attachment's folder", attachment, 0700},
        {"attachment", attachment / "notes.txt", 0600},
        {"report folder", cache / "report", 0700},
        {"problem report", cache / "report/tovrel-log.txt", 0600},
    };
    for (const Entry& e : entries) EXPECT_EQ(mode_of(e.path), e.mode) << std::oct << e.what << " " << e.path;
    EXPECT_NE(testing::read_file(attachment / "notes.txt").find("private notes"), std::string::npos);

    // Nothing else an earlier version left is readable to others either (the web view's own
    // storage below its folders aside: the web engine writes and replaces those files itself).
    for (const fs::path& p : earlier) {
      if (p.string().find("/webview/") != std::string::npos || !fs::exists(fs::symlink_status(p))) continue;
      EXPECT_EQ(mode_of(p) & 077, 0u) << std::oct << p << " " << mode_of(p);
    }
  }
}

}  // namespace
}  // namespace tovrel
