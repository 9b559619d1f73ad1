// Opens links and files with the programs the desktop has chosen for them.
#pragma once

#include <filesystem>
#include <string_view>

#include "lib/error.h"

namespace tovrel::platform {

// Opens an http, https or mailto link with the system's handler for it; other schemes are
// refused. Answers the launcher's error text on failure.
Result<void> open_link(std::string_view uri);

// Opens a local file with the program the desktop associates with its type (GIO's default
// handler for its file: URI). Answers the launcher's error text on failure.
Result<void> open_file(const std::filesystem::path& path);

// Whether `uri` is a link open_link takes (scheme compared without regard to case).
bool is_openable_link(std::string_view uri);

}  // namespace tovrel::platform
