// UTF-8 helpers for text that comes from the outside (mail headers and bodies in any state)
// and must be well-formed before it reaches SQLite, JSON or the page.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tovrel::utf8 {

// True when `bytes` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid(std::string_view bytes);
// `bytes` with every ill-formed sequence replaced by U+FFFD (one per maximal bad subpart).
std::string make_valid(std::string_view bytes);

// Appends the UTF-8 form of code point `cp` (U+FFFD for surrogates and values past U+10FFFF).
void append(std::string& out, char32_t cp);

// Decodes the code point at `pos` of valid UTF-8 and advances `pos` past it. On an ill-formed
// byte it answers U+FFFD and advances by one.
char32_t next(std::string_view s, std::size_t& pos);

// Unicode White_Space (the property, as Rust's char::is_whitespace and Python's str.split use).
bool is_space(char32_t cp);

// `s` without leading and trailing White_Space.
std::string_view trim(std::string_view s);

// Number of code points of valid UTF-8.
std::size_t length(std::string_view s);

}  // namespace tovrel::utf8
