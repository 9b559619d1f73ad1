#include "platform/private_files.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "lib/log.h"

namespace tovrel::platform {
namespace {

constexpr mode_t kShared = S_IRWXG | S_IRWXO;

// The permissions go through a descriptor opened without following a link, so a link put
// in the place of one of our files cannot turn the change onto its target.
Result<void> tighten(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT || errno == ELOOP) return {};  // gone, or a link
    if (errno != EACCES) return std::unexpected(Error::from_errno(errno));
    // A file its owner may not read (0200) is still the owner's to change.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::unexpected(Error::from_errno(errno));
    if ((S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) && (st.st_mode & kShared) != 0 &&
        ::chmod(path.c_str(), st.st_mode & 0700) != 0)
      return std::unexpected(Error::from_errno(errno));
    return {};
  }
  Result<void> result;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    result = std::unexpected(Error::from_errno(errno));
  } else if ((S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) && (st.st_mode & kShared) != 0) {
    if (::fchmod(fd, st.st_mode & 0700) != 0) result = std::unexpected(Error::from_errno(errno));
  }
  ::close(fd);
  return result;
}

}  // namespace

Result<void> create_private_dir(const std::filesystem::path& dir) {
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) return std::unexpected(Error::from_errno(errno));
  return tighten(dir);
}

void make_private(const std::filesystem::path& path) {
  if (auto r = tighten(path); !r)
    log::warn(log::kLib, "could not make {} private: {}", path.string(), error_text(r.error()));
}

void make_private_tree(const std::filesystem::path& dir) {
  make_private(dir);
  std::error_code ec;
  // The iterator does not follow links to folders; an entry it cannot read is passed over.
  std::filesystem::recursive_directory_iterator it(dir, std::filesystem::directory_options::skip_permission_denied, ec);
  for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) make_private(it->path());
  if (ec && ec != std::errc::no_such_file_or_directory)
    log::warn(log::kLib, "could not make everything in {} private: {}", dir.string(), ec.message());
}

Result<void> create_private_file(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return {};
    return std::unexpected(Error::from_errno(errno).context(fmt::format("could not create {}", file.string())));
  }
  ::close(fd);
  return {};
}

}  // namespace tovrel::platform
