// Standard base64 (RFC 4648 alphabet with "=" padding) on one line, through libsodium: the
// settings file's byte fields, the Graph request body, queued appends, pictures of drafts and
// the IMAP sign-in. Decoding is strict: padding present and canonical, the leftover bits of the
// last character zero, and nothing but the alphabet (no white space).
#pragma once

#include <string>
#include <string_view>

#include "lib/error.h"

namespace tovrel {

std::string base64_encode(std::string_view bytes);

// The bytes, or "invalid base64" when `text` is not canonical standard base64.
Result<std::string> base64_decode(std::string_view text);

}  // namespace tovrel
