// Desktop entry files (freedesktop.org Desktop Entry Specification) that start this program:
// the autostart entry and the program's own entry, which names it to the notification server.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/error.h"

namespace tovrel::platform {

struct ProgramEntry {
  // Appended to the quoted executable path in Exec; empty for none.
  std::string arguments;
  // Further keys of the [Desktop Entry] group, written after Terminal in this order.
  std::vector<std::pair<std::string, std::string>> strings;
  std::vector<std::pair<std::string, bool>> flags;
};

// Writes `file` (creating missing folders with mode 0700) as an application entry named
// "Tovrel" whose Exec runs the running executable, with Terminal=false and the extra keys.
// The file is replaced whole through a temporary file, so a reader never sees half of it.
// `what` names the entry in error texts ("the autostart entry").
Result<void> write_program_entry(const std::filesystem::path& file, std::string_view what, const ProgramEntry& entry);

}  // namespace tovrel::platform
