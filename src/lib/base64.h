// Standard base64 (RFC 4648 alphabet with "=" padding) on one line, through libsodium: the
// settings file's byte fields, the Graph request body, queued appends, pictures of drafts and
// the IMAP sign-in. Decoding is strict: padding present and canonical, the leftover bits of the
// last character zero, and nothing but the alphabet (no white space).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lib/error.h"

namespace tovrel {

std::string base64_encode(std::string_view bytes);

// The bytes, or "invalid base64" when `text` is not canonical standard base64.
Result<std::string> base64_decode(std::string_view text);

// For large payloads that should be decoded once, straight into their final buffer: the length
// `text` decodes to when it is canonical standard base64 (checked piece by piece, without
// holding the bytes), none otherwise; and the decoding into `out`, which must hold exactly
// that many bytes (false when it does not or `text` is not canonical).
std::optional<std::size_t> base64_decoded_size(std::string_view text);
bool base64_decode_into(std::string_view text, std::span<unsigned char> out);

}  // namespace tovrel
