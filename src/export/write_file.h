#pragma once

#include <filesystem>
#include <string_view>

#include "lib/error.h"

namespace tovrel::exporting {

// Gives the file at `path` the content `bytes` in one step: they are written to a new file in
// the same folder, readable and writable by its owner only (the settings file may hold sealed
// secrets), flushed to disk and renamed over `path`. On any failure that new file is removed
// and whatever was at `path` stays as it was; the error is the system's text.
Result<void> write_file_replacing(const std::filesystem::path& path, std::string_view bytes);

}  // namespace tovrel::exporting
