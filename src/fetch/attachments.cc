/*
 * Downloads attachments on demand, writes each into a private folder and passes the file on.
 * save_attachment_file is the common step: it fetches the raw message, cuts out the part, cleans
 * its name and writes it. open_attachment then opens that file or copies it to a place the user
 * picks, and forward_attachments repeats the step for each attachment the store lists. The
 * program's own copy is written with private permissions and without following a link, the user's
 * copy with ordinary ones, hence the two separate writers.
 */
#include "fetch/attachments.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "convs/conv_id.h"
#include "convs/stored_lists.h"
#include "db/message_fetch.h"
#include "fetch/server_link.h"
#include "lib/utf8.h"
#include "parse/attachment.h"
#include "platform/file_dialog.h"
#include "platform/opener.h"
#include "platform/paths.h"
#include "platform/private_files.h"
#include "templates/unique_file_name.h"

namespace tovrel::fetch {
namespace {

// The longest prefix of `s` of at most `bytes` bytes that ends on a character boundary.
std::string_view utf8_prefix(std::string_view s, std::size_t bytes) {
  if (s.size() <= bytes) return s;
  // If the byte after the cut continues a character, the cut moves back to that character's lead
  // byte. For 61 C3 A9 and a limit of 2, s[2] is A9, so end drops to 1 and only 61 is kept.
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}

// Writes `data` as a regular file with mode 0600 (mail is the user's alone), replacing a file of
// that name and its permissions; a link or anything else in its place is refused rather than
// followed.
Result<void> write_plain_file(const std::filesystem::path& path, std::string_view data) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(Error::from_errno(errno).context(fmt::format("cannot write {}", path.string())));
  Result<void> result;
  // The mode given to open counts only for a new file; an existing one keeps its old mode, so it
  // is set here before the first byte is written.
  if (::fchmod(fd, 0600) != 0) result = std::unexpected(Error::from_errno(errno));
  for (std::size_t done = 0; result && done < data.size();) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result = std::unexpected(Error::from_errno(errno).context(fmt::format("cannot write {}", path.string())));
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // A failed close can be the first sign that data was not stored, but it must not replace an
  // earlier error.
  if (::close(fd) != 0 && result) result = std::unexpected(Error::from_errno(errno));
  return result;
}

// Copies the opened attachment to where the user chose to save it. That copy is the user's own
// file: a new one gets the permissions of any new file under the user's umask, not the private
// ones of the program's folder (as a copy of the file's permissions would give it).
Result<void> write_user_copy(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(from, ec);
  if (ec) return fail(ec.message());
  std::string data(static_cast<std::size_t>(size), '\0');
  {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return std::unexpected(Error::from_errno(errno));
    std::size_t done = 0;
    while (done < data.size()) {
      const ssize_t n = ::read(in, data.data() + done, data.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(in);
    data.resize(done);
  }
  const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(Error::from_errno(errno));
  Result<void> result;
  for (std::size_t done = 0; done < data.size();) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result = std::unexpected(Error::from_errno(errno));
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 && result) result = std::unexpected(Error::from_errno(errno));
  return result;
}

}  // namespace

std::string clean_attachment_name(std::string_view name) {
  const std::string replaced = templates::replace_unsafe_file_chars(name);
  std::string_view cleaned = utf8::trim(replaced);
  while (!cleaned.empty() && cleaned.front() == '.') cleaned.remove_prefix(1);
  if (cleaned.empty()) return "attachment";
  if (cleaned.size() <= kMaxAttachmentName) return std::string(cleaned);
  const std::size_t dot = cleaned.rfind('.');
  // An extension of 200 bytes or more would leave no room for the rest of the name and is treated
  // as none. For a 250-byte name ending in .pdf, ext takes 4 bytes and the part before it is cut
  // to at most 196.
  const std::string_view ext = dot != std::string_view::npos && cleaned.size() - dot < kMaxAttachmentName
                                   ? cleaned.substr(dot)
                                   : std::string_view();
  std::string out(utf8_prefix(cleaned.substr(0, cleaned.size() - ext.size()), kMaxAttachmentName - ext.size()));
  out += ext;
  return out;
}

Result<SavedAttachment> save_attachment_file(db::DbHandle& writer, std::int64_t id, std::uint64_t index) {
  const std::string raw = TOVREL_TRY(fetch_raw_message(writer, id));
  auto att = parse::extract_attachment(raw, index);
  if (!att) return fail("Attachment not found");
  const std::string name = clean_attachment_name(att->name);
  // Message 42 and index 1 give the folder 42-1, so two attachments of the same name do not
  // overwrite each other.
  const std::filesystem::path folder =
      TOVREL_TRY(platform::local_dir()) / "attachments" / fmt::format("{}-{}", id, index);
  if (auto made = platform::create_private_dir(folder); !made)
    return fail(fmt::format("cannot create {}: {}", folder.string(), error_text(made.error())));
  const std::filesystem::path path = folder / name;
  TOVREL_TRY(write_plain_file(path, att->data));
  return SavedAttachment{path, name};
}

Result<std::optional<std::string>> open_attachment(db::DbHandle& writer, std::int64_t id, std::uint64_t index,
                                                   bool save) {
  // The private copy is written before the dialog appears, so it stays in the attachments folder
  // even when the user cancels.
  const SavedAttachment saved = TOVREL_TRY(save_attachment_file(writer, id, index));
  if (!save) {
    TOVREL_TRY(platform::open_file(saved.path));
    return std::nullopt;
  }
  platform::FileDialogRequest request;
  request.kind = platform::FileDialogRequest::Kind::kSave;
  request.suggested_name = saved.name;
  if (auto downloads = platform::downloads_dir()) request.start_folder = *downloads;
  auto chosen = TOVREL_TRY(platform::ask_file_path(request));
  if (!chosen) return std::nullopt;
  if (auto copied = write_user_copy(saved.path, *chosen); !copied)
    return fail(fmt::format("cannot copy to {}: {}", chosen->string(), error_text(copied.error())));
  const std::string last = chosen->filename().string();
  // A file name on disk need not be UTF-8, so it is made valid before it is returned as text.
  return last.empty() ? saved.name : utf8::make_valid(last);
}

Result<std::vector<templates::FileAtt>> forward_attachments(db::DbHandle& writer, std::string_view conv) {
  std::optional<db::AttachmentSource> source;
  {
    // The guard ends with this block, so it is not held during the downloads below; `source` is
    // declared outside to outlive it.
    auto guard = db::lock_db(writer);
    const convs::ConvRef ref = TOVREL_TRY(convs::parse_conv_id(conv));
    source = db::newest_attachment_message(guard.conn(), ref.account, ref.thread_id);
  }
  std::vector<templates::FileAtt> out;
  if (!source) return out;
  for (const AttMeta& meta : convs::parse_att_meta(source->attachments)) {
    // Each round calls fetch_raw_message again, so three attachments of one message mean three
    // fetches. The first error ends the call, and files already written stay.
    const SavedAttachment saved = TOVREL_TRY(save_attachment_file(writer, source->id, meta.index));
    std::error_code ec;
    const auto size = std::filesystem::file_size(saved.path, ec);
    // A size that cannot be read is given as 0 and does not fail the call.
    out.push_back({saved.path.string(), saved.name, ec ? 0 : static_cast<std::uint64_t>(size)});
  }
  return out;
}

}  // namespace tovrel::fetch
