// Start with the desktop session: an XDG autostart entry (freedesktop.org Desktop Application
// Autostart specification) that runs this executable with the single argument --autostart.
//
//   $XDG_CONFIG_HOME/autostart/com.tovrel.app.desktop   (XDG_CONFIG_HOME absolute, else ~/.config)
//
//   [Desktop Entry]
//   Type=Application
//   Name=Tovrel
//   Exec=/usr/bin/tovrel --autostart
//   Terminal=false
//   X-GNOME-Autostart-enabled=true
//
// The entry itself is the setting; nothing about it is kept in the store. It is off when the
// file is missing, when it says Hidden=true (the autostart way of deleting an entry of the
// system's) or X-GNOME-Autostart-enabled=false (how GNOME's session tools switch one off).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "lib/error.h"

namespace tovrel::platform {

// The argument that the entry passes; nothing in the program acts on it.
inline constexpr std::string_view kAutostartArgument = "--autostart";

// The entry's file; neither it nor its folder is created here.
Result<std::filesystem::path> autostart_file();

// Writes the entry for the running executable with the argument --autostart (creating the
// folder). An existing entry is replaced whole, so an entry switched off is switched on.
Result<void> enable_autostart();
// Removes the entry; no entry is not an error.
Result<void> disable_autostart();
// Enabled = the entry exists and is switched on (see above). An entry that exists but cannot
// be read as a desktop entry is an error.
Result<bool> autostart_enabled();

// Start-up repair: when an enabled entry exists whose Exec does not contain the running
// executable's path (and that path is known), enable_autostart() rewrites it; an error is only
// logged.
// So an entry left behind by a moved or reinstalled program follows it, while an entry that
// is absent or switched off is never created or turned on.
void repair_autostart();

// One argument as written in an Exec key, before the key file's own string escaping: quoted
// in double quotes, with " ` $ and \ escaped by a backslash, when it holds a reserved
// character; and every % doubled, as field codes require.
std::string exec_argument(std::string_view argument);

}  // namespace tovrel::platform
