#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace tovrel::platform {
namespace {

// The most bytes of the file's name in its temporary file's name ".NAME.XXXXXX", so that this
// fits in one entry's name (255 bytes).
constexpr std::size_t kMaxTempBase = 255 - 8;

// Closes the descriptor and removes the temporary file unless it was renamed into place.
struct TempFile {
  int fd = -1;
  std::string path;
  bool placed = false;
  ~TempFile() {
    if (fd >= 0) ::close(fd);
    if (!placed && !path.empty()) ::unlink(path.c_str());
  }
};

Result<void> write_all(int fd, std::span<const unsigned char> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(Error::from_errno(errno));
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

Result<void> write_file_atomically(const std::filesystem::path& file, std::span<const unsigned char> bytes,
                                   mode_t mode) {
  const auto dir = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
  const std::string what = "could not write " + file.string();
  TempFile tmp;
  // The temporary name adds 8 bytes to the file's; it is cut so that a name the file system
  // takes still gets a temporary file beside it.
  std::string base = file.filename().string();
  if (base.size() > kMaxTempBase) {
    std::size_t end = kMaxTempBase;
    while (end > 0 && (static_cast<unsigned char>(base[end]) & 0xC0) == 0x80) --end;
    base.resize(end);
  }
  tmp.path = (dir / ("." + base + ".XXXXXX")).string();
  // Created with mode 0600 and only under a new name; the descriptor stays out of children.
  tmp.fd = ::mkostemp(tmp.path.data(), O_CLOEXEC);
  if (tmp.fd < 0) {
    tmp.path.clear();
    return std::unexpected(Error::from_errno(errno).context(what));
  }
  if (auto r = write_all(tmp.fd, bytes); !r) return std::unexpected(std::move(r).error().context(what));
  if (::fchmod(tmp.fd, mode) != 0 || ::fsync(tmp.fd) != 0)
    return std::unexpected(Error::from_errno(errno).context(what));
  if (::close(tmp.fd) != 0) {
    tmp.fd = -1;
    return std::unexpected(Error::from_errno(errno).context(what));
  }
  tmp.fd = -1;
  if (::rename(tmp.path.c_str(), file.c_str()) != 0) return std::unexpected(Error::from_errno(errno).context(what));
  tmp.placed = true;
  // The rename itself reaches the disk with the folder's entry.
  if (int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); d >= 0) {
    (void)::fsync(d);
    ::close(d);
  }
  return {};
}

Result<void> write_file_atomically(const std::filesystem::path& file, std::string_view bytes, mode_t mode) {
  return write_file_atomically(file, std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()),
                               mode);
}

}  // namespace tovrel::platform
