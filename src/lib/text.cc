/*
 * Stateless text helpers that work on bytes, except for the Unicode lower-casing, which goes
 * through ICU's UTF-16 strings and back. The ASCII helpers leave bytes from 0x80 up alone, so
 * UTF-8 text passes through them intact.
 */
#include "lib/text.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace tovrel {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Minus one lies outside 0 to 15, so a caller can test for a digit and read its value with the
  // same function.
  return -1;
}

}  // namespace

std::string to_lower(std::string_view utf8) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  std::string out;
  // The root locale keeps "I" to "i" under a Turkish locale too.
  s.toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return out;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

std::string decode_hex_escapes(std::string_view s, char escape, char space) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == space) {
      out += ' ';
    } else if (c == escape && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      // With "=" as the escape, "=41" gives 4 * 16 + 1 = 65, the letter A. The bytes produced need
      // not be valid UTF-8.
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
  // An empty pattern is found at every position and would never move the search forward.
  if (from.empty()) return std::string(s);
  std::string out;
  out.reserve(s.size());
  std::size_t at = 0;
  for (std::size_t pos = s.find(from); pos != std::string_view::npos; pos = s.find(from, at)) {
    out.append(s, at, pos - at);
    out += to;
    // Searching goes on after the match in `s`, not in `out`: replacing "a" by "aa" in "aba" gives
    // "aabaa" and ends.
    at = pos + from.size();
  }
  out.append(s, at, std::string_view::npos);
  return out;
}

std::string_view trim_ascii_blanks(std::string_view s) {
  const auto b = s.find_first_not_of(kAsciiBlanks);
  if (b == std::string_view::npos) return {};
  // A non-blank exists at b, so the backward search cannot fail. For "  ab " b is 2, the last is
  // 3, and the length is 2.
  return s.substr(b, s.find_last_not_of(kAsciiBlanks) - b + 1);
}

bool is_ascii_blank(std::string_view s) { return s.find_first_not_of(kAsciiBlanks) == std::string_view::npos; }

}  // namespace tovrel
