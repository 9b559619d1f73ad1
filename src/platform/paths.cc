#include "platform/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace tovrel::platform {
namespace {

// $HOME, or the account's home folder from the password database.
Result<std::filesystem::path> home_dir() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::filesystem::path(home);
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr && pw->pw_dir[0] == '/')
    return std::filesystem::path(pw->pw_dir);
  return fail("could not determine the home folder");
}

// An XDG base folder: the variable when it holds an absolute path (the XDG rule: relative
// values are ignored), else the given folder under the home folder.
Result<std::filesystem::path> xdg_dir(const char* variable, std::string_view fallback) {
  const char* value = std::getenv(variable);
  if (value != nullptr && value[0] == '/') return std::filesystem::path(value) / kAppId;
  auto home = TOVREL_TRY(home_dir());
  return home / fallback / kAppId;
}

}  // namespace

Result<std::filesystem::path> data_dir() { return xdg_dir("XDG_DATA_HOME", ".local/share"); }

Result<std::filesystem::path> local_dir() { return xdg_dir("XDG_CACHE_HOME", ".cache"); }

std::filesystem::path executable_path() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : p;
}

}  // namespace tovrel::platform
