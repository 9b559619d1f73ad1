// The file dialogs and the desktop's opener in the real program, reached through
// window.tovrel.invoke as the page reaches them. No real dialog can be clicked under the
// test display, so the program's answers file (TOVREL_TEST_DIALOG_ANSWERS, honoured only under
// --automation) answers each dialog in turn; the home's default program for files is a
// recorder. The mail and its attachment come from a private Dovecot through an account the
// program signs in to itself, its password in the test session's keyring.
#include <gtest/gtest.h>

#include <glib.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

#include "harness/dovecot.h"
#include "harness/page_suite.h"
#include "harness/program_page.h"
#include "harness/webdriver.h"

namespace tovrel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::invoke;
using testing::Outcome;
using testing::wait_until;
using namespace std::chrono_literals;

// Climbs out of its folder, hides itself with a leading dot, and carries characters that no
// file name may hold.
const std::string kHostileName = "../../.Minutes: final?.txt";
const std::string kCleanedName = "_.._.Minutes_ final_.txt";
const std::string kContent = "Minutes: all agreed.\n";

std::string message_with_attachment() {
  std::string encoded;
  for (unsigned char ch : kHostileName) encoded += fmt::format("%{:02X}", ch);
  return "From: Bob <bob@mail.test>\r\nTo: alice@mail.test\r\nSubject: The minutes\r\n"
         "Message-ID: <minutes@mail.test>\r\nDate: Thu, 31 Dec 2026 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
         "--b\r\nContent-Type: text/plain\r\n\r\nSee the file.\r\n"
         "--b\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n"
         "Content-Disposition: attachment; filename*=utf-8''" +
         encoded +
         "\r\n\r\nTWludXRlczogYWxsIGFncmVlZC4K\r\n"
         "--b--\r\n";
}

std::string base64(const std::string& bytes) {
  gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out = b64;
  g_free(b64);
  return out;
}

bool executable_by_anyone(const fs::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) != 0 || (st.st_mode & 0111) != 0;
}

class FileDialogsPage : public testing::PageSuite<FileDialogsPage> {
 protected:
  static inline testing::Dovecot* dovecot = nullptr;
  static inline std::int64_t message = 0;  // the row id of the message with the attachment
  static inline std::int64_t index = 0;    // its attachment's index

  static fs::path answers() { return home->dir / "dialog-answers.txt"; }
  // Adds the next dialog's answer: a path, or "" for a cancel.
  static void answer(const std::string& line) { std::ofstream(answers(), std::ios::app) << line << "\n"; }

  static void SetUpTestSuite() {
    dovecot = new testing::Dovecot();
    dovecot->add_user("alice", "secret");
    dovecot->deliver("alice", "INBOX", message_with_attachment());
    make_home();
    testing::write_file(answers(), "");
    if (!start({.env = {{"SSL_CERT_FILE", dovecot->ca_file().string()},
                        {"TOVREL_TEST_DIALOG_ANSWERS", answers().string()}},
                .window = std::nullopt}))
      return;
    const json account = {{"name", "Alice"},         {"email", "alice@mail.test"},
                          {"imapHost", "127.0.0.1"}, {"imapPort", dovecot->tls_port()},
                          {"imapSecurity", "ssl"},   {"smtpHost", "127.0.0.1"},
                          {"smtpPort", 1},           {"username", "alice"},
                          {"auth", "password"}};
    Outcome saved = invoke(*wd, "save_account", {{"account", account}, {"password", "secret"}});
    if (!saved.ok) {
      fail_start("save_account: " + saved.error);
      return;
    }
    json convs;
    const bool synced = wait_until(
        [&] {
          Outcome o = invoke(*wd, "list_conversations", {{"view", "inbox"}, {"query", ""}});
          if (o.ok) convs = o.value["convs"];
          return o.ok && convs.size() == 1;
        },
        60s);
    Outcome thread = synced ? invoke(*wd, "get_thread", {{"conv", convs[0]["id"]}}) : Outcome{};
    if (!thread.ok || thread.value["messages"].empty() || thread.value["messages"][0]["attachments"].empty()) {
      fail_start("the message did not sync: " + thread.value.dump());
      return;
    }
    message = thread.value["messages"][0]["id"];
    index = thread.value["messages"][0]["attachments"][0]["index"];
  }
  static void TearDownTestSuite() {
    end_suite();
    delete dovecot;
    dovecot = nullptr;
  }

  // The folder the program writes this attachment into: its local folder is below the home's
  // cache folder.
  fs::path attachment_folder() const {
    return home->dir / "cache/com.tovrel.app/attachments" / (std::to_string(message) + "-" + std::to_string(index));
  }
  std::vector<std::string> attachment_files() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(attachment_folder(), ec)) out.push_back(e.path().filename().string());
    return out;
  }
};

TEST_F(FileDialogsPage, SavingAnAttachmentWritesItsCleanedNameAndTheChosenFileWithoutExecuteBits) {
  const fs::path chosen = home->dir / "Saved" / "minutes.txt";
  fs::create_directories(chosen.parent_path());
  answer(chosen.string());
  Outcome saved = invoke(*wd, "open_attachment", {{"msgId", message}, {"index", index}, {"save", true}});
  ASSERT_TRUE(saved.ok) << saved;
  EXPECT_EQ(saved.value, "minutes.txt");

  // The hostile name became one entry inside the attachment's own folder.
  EXPECT_EQ(attachment_files(), std::vector<std::string>{kCleanedName});
  const fs::path written = attachment_folder() / kCleanedName;
  EXPECT_EQ(testing::read_file(written), kContent);
  EXPECT_FALSE(executable_by_anyone(written));
  EXPECT_EQ(testing::read_file(chosen), kContent);
  EXPECT_FALSE(executable_by_anyone(chosen));

  // A cancelled dialog answers null and writes nothing more.
  answer("");
  Outcome cancelled = invoke(*wd, "open_attachment", {{"msgId", message}, {"index", index}, {"save", true}});
  ASSERT_TRUE(cancelled.ok) << cancelled;
  EXPECT_EQ(cancelled.value, nullptr);
  EXPECT_EQ(attachment_files(), std::vector<std::string>{kCleanedName});
}

TEST_F(FileDialogsPage, OpeningAnAttachmentHandsTheWrittenFileToTheDesktopsDefaultProgram) {
  Outcome opened = invoke(*wd, "open_attachment", {{"msgId", message}, {"index", index}, {"save", false}});
  ASSERT_TRUE(opened.ok) << opened;
  EXPECT_EQ(opened.value, nullptr);
  const std::string written = (attachment_folder() / kCleanedName).string();
  EXPECT_TRUE(wait_until([&] { return home->opened_files() == std::vector<std::string>{written}; }, 10s))
      << testing::read_file(home->opened_file_log);
  EXPECT_FALSE(executable_by_anyone(written));
  EXPECT_TRUE(home->opened_links().empty());
}

TEST_F(FileDialogsPage, TheComposersPickersAnswerTheChosenFiles) {
  const fs::path picked = home->dir / "Picked";
  testing::write_file(picked / "plan b.pdf", "%PDF-");
  const std::string png = "\x89PNG\r\n\x1a\n a picture's bytes";
  testing::write_file(picked / "dot.png", png);
  { std::ofstream big(picked / "big.png", std::ios::binary); }
  fs::resize_file(picked / "big.png", 10'000'001);

  struct Case {
    std::string command;
    std::string answer;  // the dialog's answer; "" cancels
    Outcome want;
  };
  const Case cases[] = {
      {"pick_files",
       (picked / "plan b.pdf").string(),
       {true, json::array({{{"path", (picked / "plan b.pdf").string()}, {"name", "plan b.pdf"}, {"size", 5}}}), ""}},
      {"pick_files", "", {true, json::array(), ""}},
      {"pick_image",
       (picked / "dot.png").string(),
       {true, {{"name", "dot.png"}, {"dataUrl", "data:image/png;base64," + base64(png)}}, ""}},
      {"pick_image",
       (picked / "big.png").string(),
       {false, nullptr, "This image is larger than 10 MB. Attach it as a file instead."}},
      {"pick_image", "", {true, nullptr, ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " " + c.answer);
    answer(c.answer);
    Outcome got = invoke(*wd, c.command);
    EXPECT_EQ(got.ok, c.want.ok) << got;
    EXPECT_EQ(got.value, c.want.value);
    EXPECT_EQ(got.error, c.want.error);
  }
}

}  // namespace
}  // namespace tovrel
