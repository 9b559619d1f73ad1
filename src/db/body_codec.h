// The stored form of message bodies: one zstd frame at level 9 in text_z and html_z.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovrel::db {

// The body compressed into one zstd frame at level 9. Should zstd fail, the input bytes are
// returned unchanged and stored as they are.
std::string compress_body(std::string_view body);

// The body of a stored text_z or html_z value. A value that is not a zstd frame, or that does
// not decompress, is a body that was stored as its plain bytes and is answered as it is, so
// such a message still shows. (UTF-8 text never starts with the zstd magic number.)
std::string decompress_body(std::string_view stored);

// The same, but a damaged frame (a value that starts as a zstd frame and does not decompress)
// gives none, so that a reader can say so instead of showing the stored bytes.
std::optional<std::string> decompress_body_checked(std::string_view stored);

}  // namespace tovrel::db
