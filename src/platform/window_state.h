// The saved placement of the program's windows, in `.window-state.json` in the data folder:
//   {"main": {"width": 1200, "height": 800, "x": 40, "y": 30, "maximized": false}}
// Size and position are those of the window while it is not maximized, so un-maximizing a
// restored window brings back its last normal placement.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace tovrel::platform {

struct WindowPlacement {
  int width = 0;
  int height = 0;
  std::optional<int> x, y;  // absent when the desktop does not let programs place windows
  bool maximized = false;

  bool operator==(const WindowPlacement&) const = default;
};

// What is saved, as the window-placement service's flags.
enum PlacementFlags : unsigned { kSize = 1, kPosition = 2, kMaximized = 4, kAllPlacement = 7 };

// Reads every window's placement; a missing or unreadable file gives none, and an entry that
// does not hold a usable size is left out.
std::map<std::string, WindowPlacement> load_window_states(const std::filesystem::path& file);

// Replaces the entry of `label` in the file, keeping the others; written to a temporary file
// and renamed into place. Failures are silent: the placement is a convenience.
void save_window_state(const std::filesystem::path& file, const std::string& label, const WindowPlacement& placement);

}  // namespace tovrel::platform
