#include "platform/paths.h"

#include <glib.h>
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
Result<std::filesystem::path> xdg_base(const char* variable, std::string_view fallback) {
  const char* value = std::getenv(variable);
  if (value != nullptr && value[0] == '/') return std::filesystem::path(value);
  auto home = TOVREL_TRY(home_dir());
  return home / fallback;
}

}  // namespace

Result<std::filesystem::path> data_dir() { return TOVREL_TRY(xdg_base("XDG_DATA_HOME", ".local/share")) / kAppId; }

Result<std::filesystem::path> local_dir() { return TOVREL_TRY(xdg_base("XDG_CACHE_HOME", ".cache")) / kAppId; }

std::optional<std::filesystem::path> downloads_dir() {
  const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (dir == nullptr || *dir == '\0') return std::nullopt;
  return std::filesystem::path(dir);
}

Result<std::filesystem::path> config_home() { return xdg_base("XDG_CONFIG_HOME", ".config"); }

std::filesystem::path executable_path() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : p;
}

}  // namespace tovrel::platform
