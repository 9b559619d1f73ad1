// Replacing a file whole: the new content goes into a temporary file beside it, which is
// flushed to disk and then renamed over the old one, so a reader or a crash sees either the
// old file or the new one, never a part.
#pragma once

#include <filesystem>
#include <span>
#include <string_view>

#include <sys/types.h>

#include "lib/error.h"

namespace tovrel::platform {

// Writes `bytes` to `file` with the permission bits `mode` as above, and syncs the folder so
// that the rename itself survives a crash. On failure `file` is as it was and no temporary file
// is left behind; the error is the system's text under "could not write {file}".
Result<void> write_file_atomically(const std::filesystem::path& file, std::span<const unsigned char> bytes,
                                   mode_t mode);
Result<void> write_file_atomically(const std::filesystem::path& file, std::string_view bytes, mode_t mode);

}  // namespace tovrel::platform
