// The tray icon and its menu, and the handlers of its items (main thread):
//
//   "Open Tovrel"          open   shows the main window (also the indicator's middle click)
//   "Check for new mail"   check  the check the program hands in (every account and the outbox)
//   ----
//   "Quit Tovrel"          quit   ends the program with exit code 0
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "lib/error.h"
#include "platform/shell.h"
#include "platform/tray_icon.h"

namespace tovrel::tray {

// Acts on the chosen item; ids are compared exactly and an unknown id does nothing.
void on_tray_menu_event(platform::Shell& shell, std::string_view id, const std::function<void()>& check);

// Builds the tray icon with the application icon, whose pictures are written below
// `icon_dir` (none when it is not given or cannot be written: the icon is then plain).
// "Check for new mail" runs `check`.
Result<std::shared_ptr<platform::TrayIcon>> build_tray(platform::Shell& shell,
                                                       const std::optional<std::filesystem::path>& icon_dir,
                                                       std::function<void()> check);

}  // namespace tovrel::tray
