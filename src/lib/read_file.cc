#include "lib/read_file.h"

#include <cerrno>
#include <cstdio>
#include <memory>

#include "lib/deleter.h"

namespace tovrel {

Result<std::string> read_whole_file(const std::filesystem::path& file) {
  std::unique_ptr<std::FILE, Deleter<std::fclose>> in(std::fopen(file.c_str(), "rbe"));
  if (in == nullptr) return std::unexpected(Error::from_errno(errno));
  std::string bytes;
  char chunk[64 * 1024];
  while (true) {
    const std::size_t n = std::fread(chunk, 1, sizeof chunk, in.get());
    bytes.append(chunk, n);
    if (n < sizeof chunk) break;
  }
  // A folder opens but does not read: EISDIR comes with the failed read.
  if (std::ferror(in.get())) return std::unexpected(Error::from_errno(errno != 0 ? errno : EIO));
  return bytes;
}

}  // namespace tovrel
