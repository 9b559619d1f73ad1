// Attachments from the server: the cleaning of names taken from mail (a table of hostile
// names and what lands on disk), the files written, the save dialog through its test stand-in,
// and forwarding, against Dovecot.
#include <gtest/gtest.h>

#include <cstdlib>

#include <sys/stat.h>
#include <filesystem>

#include "fetch/attachments.h"
#include "fetch/fetch_fixture.h"
#include "harness/temp_dir.h"
#include "parse/attachment.h"
#include "platform/file_dialog.h"

namespace tovrel::fetch {
namespace {

namespace fs = std::filesystem;

// Checks attachment names in two steps: first the cleaning function alone, then the files written
// from a real message that carries the same names. The table kNames drives both, and the position
// of an entry is also the index of its attachment and the number in its content. The fixture
// delivers that message through Dovecot, syncs it and keeps its row id, which the saving and
// dialog tests pass on. Files land in a temporary cache folder, one subfolder for each attachment.
struct NameCase {
  std::string given;
  std::string cleaned;
};

// With .pdf this makes a name of 300 bytes. Cutting it to 200 keeps the ending, which leaves 196
// for the stem.
const std::string kLongStem(296, 'a');
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Leading dots and spaces are dropped before separators become underscores: ../../etc/passwd loses
// its first two dots, and /../etc/passwd turns into _.._etc_passwd. A name with nothing left
// becomes attachment. The limit counts bytes but cuts between characters: 98 two-byte letters fill
// the 196 beside .txt. U+0085 is two bytes and gives one underscore. The literal with control
// characters is split because a hex escape would take in a following b, c or d as another digit.
const NameCase kNames[] = {
    {"a/b:c?.txt", "a_b_c_.txt"},
    {"../../etc/passwd", "_.._etc_passwd"},
    {"..\\..\\boot.ini", "_.._boot.ini"},
    {"..", "attachment"},
    {"...", "attachment"},
    {"   ", "attachment"},
    {" .profile ", "profile"},
    {".bashrc", "bashrc"},
    {"a\x01"
     "b\x7f"
     "c\xc2\x85"
     "d.sh",
     "a_b_c_d.sh"},
    {"line\r\nbreak.txt", "line__break.txt"},
    {"<>|*\"", "_____"},
    {kLongStem + ".pdf", std::string(196, 'a') + ".pdf"},
    {repeat("\xc3\xa9", 150) + ".txt", repeat("\xc3\xa9", 98) + ".txt"},
    {std::string(300, 'x'), std::string(200, 'x')},
    {"Report.PDF", "Report.PDF"},
    {"report.pdf", "report.pdf"},
};

TEST(AttachmentNames, AreCleanedToOneEntryInsideTheirFolder) {
  for (const NameCase& c : kNames) {
    const std::string got = clean_attachment_name(c.given);
    EXPECT_EQ(got, c.cleaned) << c.given;
    EXPECT_LE(got.size(), kMaxAttachmentName);
    const fs::path p = fs::path("/folder") / got;
    EXPECT_EQ(p.parent_path(), fs::path("/folder")) << c.given;
    // The parent check above cannot catch these two: the parent of /folder/.. is still /folder as
    // far as the path's text goes.
    EXPECT_NE(got, ".");
    EXPECT_NE(got, "..");
  }
}

// A message with one attachment per hostile name of the table, then a part without a name
// and an attached message without one.
std::string message_with_attachments() {
  std::string m =
      "From: Bob <bob@example.org>\r\nTo: alice@example.org\r\nSubject: files\r\nMessage-ID: <files@example.org>\r\n"
      "Date: Mon, 1 Jan 2024 10:00:00 +0000\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; "
      "boundary=\"b\"\r\n\r\n"
      "--b\r\nContent-Type: text/plain\r\n\r\nsee attached\r\n";
  int n = 0;
  for (const NameCase& c : kNames) {
    // RFC 2231 percent-encoding carries every byte of the name, control characters included.
    std::string encoded;
    // Encoding each byte also keeps quotes and line breaks in a name from ending the header early.
    for (unsigned char ch : c.given) encoded += fmt::format("%{:02X}", ch);
    m += "--b\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename*=utf-8''" +
         encoded + "\r\n\r\ncontent " + std::to_string(n++) + "\r\n";
  }
  // Takes the index right after the table's last entry, and the attached message below the one
  // after that. The text part at the start is not counted.
  m += "--b\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment\r\n\r\nnameless\r\n";
  m += "--b\r\nContent-Type: message/rfc822\r\n\r\nSubject: inner\r\n\r\ninner body\r\n";
  m += "--b--\r\n";
  return m;
}

class AttachmentTest : public FetchTest {
 protected:
  AttachmentTest() {
    // Set before anything is saved, so the copies go below the temporary folder instead of the
    // user's cache.
    setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
    dovecot.write_maildir("alice", "INBOX", {message_with_attachments()});
    synced("INBOX", "inbox");
    // The row exists once the sync has stored the message, so this has to come last.
    id = row_of("INBOX", "files");
  }
  ~AttachmentTest() override {
    platform::use_file_dialog_stand_in(nullptr);
    unsetenv("XDG_CACHE_HOME");
  }
  // The name joins row id and index, so attachment 0 of message 7 lies in 7-0. Equal names within
  // one message cannot collide.
  fs::path folder(std::uint64_t index) const {
    return cache.path() / "com.tovrel.app" / "attachments" / (std::to_string(id) + "-" + std::to_string(index));
  }

  testing::TempDir cache;
  std::int64_t id = 0;
};

TEST_F(AttachmentTest, HostileNamesLandInsideTheirFolderWithoutExecuteBits) {
  const std::size_t count = std::size(kNames);
  for (std::size_t i = 0; i < count; ++i) {
    auto saved = save_attachment_file(t.db(), id, i);
    ASSERT_TRUE(saved) << kNames[i].given << ": " << error_text(saved.error());
    // The result reports the cleaned name, not the one from the mail.
    EXPECT_EQ(saved->name, kNames[i].cleaned);
    EXPECT_EQ(saved->path, folder(i) / kNames[i].cleaned);
    EXPECT_EQ(testing::read_file(saved->path), "content " + std::to_string(i));
    const auto perms = fs::status(saved->path).permissions();
    EXPECT_EQ(perms & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec), fs::perms::none);
    // Exactly one entry in the attachment's folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder(i)), fs::directory_iterator()), 1);
  }
  auto nameless = save_attachment_file(t.db(), id, count);
  ASSERT_TRUE(nameless) << error_text(nameless.error());
  // The made-up name counts from 1: the table has 16 entries, so index 16 gives attachment-17.
  EXPECT_EQ(nameless->name, "attachment-" + std::to_string(count + 1));
  auto inner = save_attachment_file(t.db(), id, count + 1);
  ASSERT_TRUE(inner) << error_text(inner.error());
  EXPECT_EQ(inner->name, "forwarded-message.eml");
  EXPECT_NE(testing::read_file(inner->path).find("inner body"), std::string::npos);

  auto beyond = save_attachment_file(t.db(), id, count + 2);
  ASSERT_FALSE(beyond);
  EXPECT_EQ(error_text(beyond.error()), "Attachment not found");
}

TEST_F(AttachmentTest, AWriteNeverFollowsALinkInTheFilesPlace) {
  fs::create_directories(folder(0));
  const fs::path target = cache.path() / "elsewhere";
  testing::write_file(target, "keep");
  // The link sits exactly where the first attachment would be written. The save has to fail and
  // leave the file behind the link as it was.
  fs::create_symlink(target, folder(0) / kNames[0].cleaned);
  EXPECT_FALSE(save_attachment_file(t.db(), id, 0));
  EXPECT_EQ(testing::read_file(target), "keep");
}

TEST_F(AttachmentTest, TheSaveDialogStartsInDownloadsAndACancelAnswersNull) {
  platform::FileDialogRequest seen;
  std::optional<fs::path> answer;
  platform::use_file_dialog_stand_in([&](const platform::FileDialogRequest& r) -> platform::FileDialogAnswer {
    seen = r;
    return answer;
  });
  auto cancelled = open_attachment(t.db(), id, 0, true);
  ASSERT_TRUE(cancelled) << error_text(cancelled.error());
  EXPECT_FALSE(*cancelled);
  EXPECT_EQ(seen.kind, platform::FileDialogRequest::Kind::kSave);
  EXPECT_EQ(seen.suggested_name, kNames[0].cleaned);
  // The program's own copy is written even when the user cancels the dialog.
  EXPECT_TRUE(fs::exists(folder(0) / kNames[0].cleaned));

  answer = cache.path() / "chosen.txt";
  auto chosen = open_attachment(t.db(), id, 0, true);
  ASSERT_TRUE(chosen) << error_text(chosen.error());
  EXPECT_EQ(*chosen, "chosen.txt");
  EXPECT_EQ(testing::read_file(*answer), "content 0");
  // The program's own copy is private; the one saved for the user is an ordinary new file.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  EXPECT_EQ(static_cast<unsigned>(fs::status(folder(0) / kNames[0].cleaned).permissions()), 0600u);
  // With a mask of 022 this expects 0644. The mask can be read just by setting one, so it is put
  // back at once.
  EXPECT_EQ(static_cast<unsigned>(fs::status(*answer).permissions()), 0666u & ~static_cast<unsigned>(mask));
}

TEST_F(AttachmentTest, ForwardingWritesTheNewestMessagesAttachments) {
  auto files =
      forward_attachments(t.db(), "1:" + t.value("SELECT thread_id FROM messages WHERE id=" + std::to_string(id)));
  ASSERT_TRUE(files) << error_text(files.error());
  // The two extra files are the part without a name and the attached message.
  ASSERT_EQ(files->size(), std::size(kNames) + 2);
  EXPECT_EQ((*files)[1].name, kNames[1].cleaned);
  EXPECT_EQ((*files)[1].size, std::string("content 1").size());

  dovecot.stop();  // a conversation without attachments contacts no server
  auto none = forward_attachments(t.db(), "1:no-such-thread");
  ASSERT_TRUE(none) << error_text(none.error());
  EXPECT_TRUE(none->empty());
  // An id without the colon is an error, while a well-formed id of an unknown conversation gives
  // an empty list.
  auto bad = forward_attachments(t.db(), "nonsense");
  ASSERT_FALSE(bad);
  EXPECT_EQ(error_text(bad.error()), "bad conversation id");
}

}  // namespace
}  // namespace tovrel::fetch
