// A free file name in a folder, made from a name that comes from outside (an attachment's
// name in a settings file or a message), so that it can only ever name a new entry directly
// inside that folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tovrel::templates {

// `name` with each of backslash, slash, colon, asterisk, question mark, double quote,
// less-than, greater-than, vertical bar and the control characters (below 32, 127, U+0080 to
// U+009F) replaced by "_". `name` must be UTF-8.
std::string replace_unsafe_file_chars(std::string_view name);

// The characters of replace_unsafe_file_chars become "_"; the name is not trimmed, and only
// an empty or all-white-space result becomes "file". When an entry of that name exists in
// `folder`, "stem (n).ext" is tried for n = 2, 3, ... until one is free; the name splits at
// its last "." unless that dot is its first character, in which case it has no extension and
// "name (n)" is tried. A name or candidate longer than 255 bytes (the most a file system takes
// for one entry) has its stem cut at a character boundary to fit, keeping the extension; an
// extension of more than 126 bytes is then cut as part of the name. It neither creates nor
// reserves the file. `wanted` must be UTF-8.
std::string unique_file_name(const std::filesystem::path& folder, std::string_view wanted);

}  // namespace tovrel::templates
