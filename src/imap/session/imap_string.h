// How a text argument travels in an IMAP command (RFC 3501 section 4.3): as a quoted string
// while every byte is 7-bit, as a literal once it holds 8-bit bytes (a folder name the server
// listed in raw UTF-8, say). Neither form can carry CR, LF or NUL, so a text holding one is
// never sent: it could end the command early and smuggle in one of its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovrel::imap {

enum class StringForm { kQuoted, kLiteral };

// The form `value` is sent in, or none when it holds CR, LF or NUL.
std::optional<StringForm> string_form(std::string_view value);

// `value` between double quotes, with backslash and double quote escaped. The caller has
// made sure it holds no CR, LF or NUL.
std::string quoted(std::string_view value);

// Whether `value` can be sent in any form.
inline bool can_send(std::string_view value) { return string_form(value).has_value(); }

}  // namespace tovrel::imap
