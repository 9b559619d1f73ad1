// base64url without padding (RFC 4648 section 5), as PKCE and JSON Web Tokens write it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovrel::oauth {

std::string base64url_encode(std::string_view bytes);

// Refuses padding, characters outside the URL-safe alphabet (including "+" and "/"), a length
// of 1 modulo 4, and a last character whose unused bits are not zero, so every input has one
// decoding and one spelling.
std::optional<std::string> base64url_decode(std::string_view text);

}  // namespace tovrel::oauth
