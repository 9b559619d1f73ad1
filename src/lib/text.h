// Text helpers shared by several modules.
#pragma once

#include <string>
#include <string_view>

namespace tovrel {

// Full Unicode lower-casing of UTF-8 text, context included (a final capital sigma becomes
// "ς"), independent of the user's locale.
std::string to_lower(std::string_view utf8);

// `s` with the ASCII letters in lower case; other bytes stay as they are.
std::string ascii_lower(std::string_view s);

// Whether `a` and `b` are equal with the ASCII letters compared without regard to case (the
// comparison protocols ask for: header names, charset names, mailbox names such as INBOX).
bool iequals_ascii(std::string_view a, std::string_view b);

// `s` with every `escape` that two hex digits follow replaced by the byte they name, and every
// `space` by a space: URL query values ('%', '+') and RFC 2047 Q text ('=', '_'). An escape
// without two hex digits after it stays as it is.
std::string decode_hex_escapes(std::string_view s, char escape, char space);

// The ASCII blanks: space, tab, CR, LF, form feed and vertical tab.
inline constexpr std::string_view kAsciiBlanks = " \t\r\n\f\v";

// `s` without the ASCII blanks around it (other white space stays).
std::string_view trim_ascii_blanks(std::string_view s);
// Whether `s` holds nothing but ASCII blanks (an empty `s` does).
bool is_ascii_blank(std::string_view s);

// `s` with every occurrence of `from` replaced by `to`, left to right; what a replacement
// puts in is not searched again. An empty `from` changes nothing.
std::string replace_all(std::string_view s, std::string_view from, std::string_view to);

}  // namespace tovrel
