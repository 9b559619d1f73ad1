#include "platform/autostart.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>

#include "lib/log.h"
#include "platform/desktop_entry.h"
#include "platform/glib_owners.h"
#include "platform/paths.h"

namespace tovrel::platform {
namespace {

constexpr const char* kGroup = G_KEY_FILE_DESKTOP_GROUP;  // "Desktop Entry"
constexpr std::string_view kFileName = "com.tovrel.app.desktop";

// The GLib error's message under our own words.
Error glib_error(GError* raw, std::string what) {
  GErrorPtr err(raw);
  return Error::make(err != nullptr ? err->message : "unknown error").context(std::move(what));
}

// Characters that force an Exec argument into quotes (Desktop Entry specification, "The Exec
// key"); of them, only these four need a backslash inside the quotes.
bool is_reserved(char c) { return std::string_view(" \t\n\"'\\><~|&;$*?#`()").find(c) != std::string_view::npos; }
bool needs_backslash(char c) { return c == '"' || c == '`' || c == '$' || c == '\\'; }

struct Entry {
  bool enabled = false;
  std::string exec;  // the Exec value after string unescaping; empty when absent
};

// Reads the entry; none when the file does not exist.
Result<std::optional<Entry>> read_entry() {
  const auto file = TOVREL_TRY(autostart_file());
  KeyFilePtr kf(g_key_file_new());
  GError* err = nullptr;
  if (!g_key_file_load_from_file(kf.get(), file.c_str(), G_KEY_FILE_NONE, &err)) {
    if (g_error_matches(err, G_FILE_ERROR, G_FILE_ERROR_NOENT)) {
      g_error_free(err);
      return std::nullopt;
    }
    return std::unexpected(glib_error(err, "could not read the autostart entry " + file.string()));
  }

  // A missing or malformed flag leaves the entry as the session would run it: on.
  auto flag = [&](const char* key, bool absent) {
    GError* e = nullptr;
    const gboolean v = g_key_file_get_boolean(kf.get(), kGroup, key, &e);
    if (e != nullptr) {
      g_error_free(e);
      return absent;
    }
    return v != FALSE;
  };
  Entry entry;
  entry.enabled =
      !flag(G_KEY_FILE_DESKTOP_KEY_HIDDEN, /*absent=*/false) && flag("X-GNOME-Autostart-enabled", /*absent=*/true);
  if (GCharPtr exec{g_key_file_get_string(kf.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_EXEC, nullptr)})
    entry.exec = exec.get();
  return entry;
}

}  // namespace

std::string exec_argument(std::string_view argument) {
  bool quote = argument.empty();
  for (char c : argument) quote = quote || is_reserved(c);
  std::string out;
  if (quote) out += '"';
  for (char c : argument) {
    if (c == '%') {
      out += "%%";
      continue;
    }
    if (quote && needs_backslash(c)) out += '\\';
    out += c;
  }
  if (quote) out += '"';
  return out;
}

Result<std::filesystem::path> autostart_file() {
  auto base = TOVREL_TRY(config_home());
  return base / "autostart" / kFileName;
}

Result<void> enable_autostart() {
  const auto file = TOVREL_TRY(autostart_file());
  return write_program_entry(
      file, "the autostart entry",
      {.arguments = std::string(kAutostartArgument), .flags = {{"X-GNOME-Autostart-enabled", true}}});
}

Result<void> disable_autostart() {
  const auto file = TOVREL_TRY(autostart_file());
  if (g_unlink(file.c_str()) != 0 && errno != ENOENT)
    return std::unexpected(Error::from_errno(errno).context("could not remove the autostart entry " + file.string()));
  return {};
}

Result<bool> autostart_enabled() {
  auto entry = TOVREL_TRY(read_entry());
  return entry.has_value() && entry->enabled;
}

void repair_autostart() {
  const std::string exe = executable_path().string();
  if (exe.empty()) return;
  auto entry = read_entry();
  if (!entry || !entry->has_value() || !(*entry)->enabled) return;
  const std::string& exec = (*entry)->exec;
  // An entry we wrote for a path that needed quoting holds the quoted form, not the path.
  if (exec.find(exe) != std::string::npos || exec.find(exec_argument(exe)) != std::string::npos) return;
  if (auto repaired = enable_autostart(); !repaired) {
    log::warn(log::kLib, "the autostart entry could not be pointed at this program: {}", error_text(repaired.error()));
  }
}

}  // namespace tovrel::platform
