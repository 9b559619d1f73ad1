/*
 * Replaces a file by writing a temporary one beside it and renaming that into place; a failure
 * after its creation goes through give_up, which closes and unlinks it.
 */
#include "export/write_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>

namespace tovrel::exporting {

Result<void> write_file_replacing(const std::filesystem::path& path, std::string_view bytes) {
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  std::string temp = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  // mkostemp creates the file with mode 0600, and only when the name is new.
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(Error::from_errno(errno));

  const auto give_up = [&](int err) -> Result<void> {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return std::unexpected(Error::from_errno(err));
  };
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return give_up(errno);
    done += static_cast<std::size_t>(n);
  }
  // Flushed before the rename, so that after a crash `path` does not name a file whose data never
  // reached the disk.
  if (::fsync(fd) != 0) return give_up(errno);
  // fd becomes -1 before the result is tested, so give_up does not close it a second time.
  if (::close(std::exchange(fd, -1)) != 0) return give_up(errno);
  if (std::rename(temp.c_str(), path.c_str()) != 0) return give_up(errno);
  return {};
}

}  // namespace tovrel::exporting
