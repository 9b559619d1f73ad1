// Reading a whole file into memory, for the small files the program reads at once (attachments
// of templates, log files, pictures picked for a draft).
#pragma once

#include <filesystem>
#include <string>

#include "lib/error.h"

namespace tovrel {

// The bytes of `file`, or the system's text of why it cannot be opened or read.
Result<std::string> read_whole_file(const std::filesystem::path& file);

}  // namespace tovrel
