/*
 * Escapes text byte by byte under two rule sets, one for values inside a URL and one for form
 * bodies, and decodes query values back to valid UTF-8.
 */
#include "oauth/url_encoding.h"

#include <cstdint>

#include "lib/text.h"
#include "lib/utf8.h"

namespace tovrel::oauth {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool is_alnum(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// High four bits first: '/' is 0x2F and becomes %2F.
void put_escaped(std::string& out, unsigned char c) {
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

// Unlike percent_encode, this keeps '*', escapes '~' and writes a space as '+'. A literal '+'
// becomes %2B, so the two stay distinct.
void form_encode_into(std::string& out, std::string_view text) {
  for (unsigned char c : text) {
    if (is_alnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      put_escaped(out, c);
    }
  }
}

}  // namespace

std::string percent_encode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (is_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      put_escaped(out, c);
    }
  }
  return out;
}

std::string form_encode(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out;
  for (const auto& [key, value] : fields) {
    if (!out.empty()) out += '&';
    form_encode_into(out, key);
    out += '=';
    form_encode_into(out, value);
  }
  return out;
}

// Escapes are undone before the UTF-8 repair, because one character may span several of them, as
// in %C3%A9.
std::string decode_query_value(std::string_view value) { return utf8::make_valid(decode_hex_escapes(value, '%', '+')); }

}  // namespace tovrel::oauth
