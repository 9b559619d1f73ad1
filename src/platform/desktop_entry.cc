#include "platform/desktop_entry.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>

#include "platform/atomic_file.h"
#include "platform/autostart.h"
#include "platform/glib_owners.h"
#include "platform/paths.h"

namespace tovrel::platform {

Result<void> write_program_entry(const std::filesystem::path& file, std::string_view what, const ProgramEntry& entry) {
  const std::string label(what);
  const std::string exe = executable_path().string();
  if (exe.empty()) return fail("could not write " + label + ": the program's path is unknown");
  // Key files are UTF-8; an entry with other bytes in Exec could not be read back.
  if (!g_utf8_validate(exe.data(), static_cast<gssize>(exe.size()), nullptr))
    return fail("could not write " + label + ": the program's path " + exe + " is not UTF-8");

  const auto dir = file.parent_path();
  // Missing base folders get 0700, as the XDG base directory rules ask.
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0)
    return std::unexpected(Error::from_errno(errno).context("could not create the folder " + dir.string()));

  constexpr const char* kGroup = G_KEY_FILE_DESKTOP_GROUP;
  KeyFilePtr kf(g_key_file_new());
  g_key_file_set_string(kf.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_TYPE, G_KEY_FILE_DESKTOP_TYPE_APPLICATION);
  g_key_file_set_string(kf.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_NAME, "Tovrel");
  // set_string adds the key file's own escapes (a backslash becomes two) over the quoting.
  std::string exec = exec_argument(exe);
  if (!entry.arguments.empty()) exec += " " + entry.arguments;
  g_key_file_set_string(kf.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_EXEC, exec.c_str());
  g_key_file_set_boolean(kf.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_TERMINAL, FALSE);
  for (const auto& [key, value] : entry.strings) g_key_file_set_string(kf.get(), kGroup, key.c_str(), value.c_str());
  for (const auto& [key, value] : entry.flags) g_key_file_set_boolean(kf.get(), kGroup, key.c_str(), value);

  gsize length = 0;
  GCharPtr data(g_key_file_to_data(kf.get(), &length, nullptr));
  if (auto written = write_file_atomically(file, std::string_view(data.get(), length), 0644); !written) {
    // The system's reason under this entry's own words.
    const Error& e = written.error();
    const Error& reason = e.cause() != nullptr ? *e.cause() : e;
    return std::unexpected(reason.context("could not write " + label + " " + file.string()));
  }
  return {};
}

}  // namespace tovrel::platform
