// The per-user folders of the program, in place of the Windows known folders:
//   data folder  = $XDG_DATA_HOME/com.tovrel.app  (default ~/.local/share), the roaming folder
//   local folder = $XDG_CACHE_HOME/com.tovrel.app (default ~/.cache), the local folder
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "lib/error.h"

namespace tovrel::platform {

inline constexpr std::string_view kAppId = "com.tovrel.app";
// The identifier of earlier releases, whose data folder sits beside ours.
inline constexpr std::string_view kPreviousAppId = "nl.quarnels.mailclient";

// The folder that holds mail.db and the logs; not created here.
Result<std::filesystem::path> data_dir();
// The per-user local folder of the application (reports, opened attachments); not created.
Result<std::filesystem::path> local_dir();
// The user's Downloads folder (XDG_DOWNLOAD_DIR of user-dirs.dirs); none when it is not set.
std::optional<std::filesystem::path> downloads_dir();
// The base folder of per-user configuration: $XDG_CONFIG_HOME, default ~/.config.
Result<std::filesystem::path> config_home();
// The full path of the running executable; empty when it cannot be read.
std::filesystem::path executable_path();

}  // namespace tovrel::platform
