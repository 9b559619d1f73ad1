#include "parse/encoded_words.h"

#include <glib.h>

#include "lib/text.h"
#include "parse/charset.h"

namespace tovrel::parse {
namespace {

// What "=?" becomes while GMime reads a structured header: no "=?" is left, and every
// character is one that atoms, quoted strings and parameter values all keep.
constexpr std::string_view kWordStart = "=?";
constexpr std::string_view kHidden = "=%%?";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool is_base64_char(char c) { return g_ascii_isalnum(c) || c == '+' || c == '/'; }

// The bytes of B text, or none when it cannot be read: characters outside the alphabet are
// passed over, the text ends at its first "=", and missing padding is supplied. A last group
// of a single character carries no whole byte.
std::optional<std::string> decode_b(std::string_view text) {
  std::string clean;
  clean.reserve(text.size() + 3);
  for (char c : text) {
    if (c == '=') break;
    if (is_base64_char(c)) clean += c;
  }
  if (clean.size() % 4 == 1) return std::nullopt;
  while (clean.size() % 4 != 0) clean += '=';
  if (clean.empty()) return std::string();
  gsize length = 0;
  guchar* bytes = g_base64_decode(clean.c_str(), &length);
  std::string out(reinterpret_cast<const char*>(bytes), length);
  g_free(bytes);
  return out;
}

struct Word {
  std::string_view charset;  // without its language
  std::string bytes;         // the decoded text, still in `charset`
  std::size_t end = 0;       // just past the closing "?="
};

// The encoded word that starts at `pos` (which holds "=?"), or none when it is malformed.
std::optional<Word> read_word(std::string_view s, std::size_t pos) {
  const std::size_t charset_start = pos + 2;
  const std::size_t q1 = s.find('?', charset_start);
  if (q1 == std::string_view::npos || q1 + 2 >= s.size() || s[q1 + 2] != '?') return std::nullopt;
  std::string_view charset = s.substr(charset_start, q1 - charset_start);
  charset = charset.substr(0, charset.find('*'));  // RFC 2231 language: "utf-8*de"
  if (charset.empty()) return std::nullopt;
  for (char c : charset)
    if (is_space(c) || c == '=') return std::nullopt;
  const char encoding = g_ascii_tolower(s[q1 + 1]);
  if (encoding != 'b' && encoding != 'q') return std::nullopt;
  const std::size_t text_start = q1 + 3;
  const std::size_t q3 = s.find('?', text_start);
  if (q3 == std::string_view::npos || q3 + 1 >= s.size() || s[q3 + 1] != '=') return std::nullopt;
  const std::string_view text = s.substr(text_start, q3 - text_start);
  for (char c : text)
    if (c == '\r' || c == '\n') return std::nullopt;
  Word w;
  w.charset = charset;
  w.end = q3 + 2;
  if (encoding == 'q') {
    w.bytes = decode_hex_escapes(text, '=', '_');
  } else {
    std::optional<std::string> bytes = decode_b(text);
    if (!bytes) return std::nullopt;
    w.bytes = std::move(*bytes);
  }
  return w;
}

bool only_space(std::string_view s) {
  for (char c : s)
    if (!is_space(c)) return false;
  return true;
}

}  // namespace

std::string decode_header_text(std::string_view text) {
  if (text.find(kWordStart) == std::string_view::npos) return to_utf8(text, "");
  std::string out;
  // The words read since the last text between words: their bytes, joined while the charset
  // stays the same, wait here to be converted at once.
  std::string pending;
  std::string_view pending_charset;
  bool after_word = false;
  std::size_t plain_start = 0;  // the text since the last word begins here

  auto flush_words = [&] {
    if (pending_charset.empty()) return;
    out += to_utf8(pending, pending_charset);
    pending.clear();
    pending_charset = {};
  };
  std::size_t pos = text.find(kWordStart);
  while (pos != std::string_view::npos) {
    std::optional<Word> word = read_word(text, pos);
    if (!word) {
      pos = text.find(kWordStart, pos + 1);
      continue;
    }
    const std::string_view between = text.substr(plain_start, pos - plain_start);
    if (!(after_word && only_space(between))) {
      flush_words();
      out += to_utf8(between, "");
    }
    if (!pending_charset.empty() && !iequals_ascii(pending_charset, word->charset)) flush_words();
    pending += word->bytes;
    pending_charset = word->charset;
    after_word = true;
    plain_start = word->end;
    pos = text.find(kWordStart, plain_start);
  }
  flush_words();
  out += to_utf8(text.substr(plain_start), "");
  return out;
}

std::optional<std::string> hide_encoded_words(std::string_view value) {
  if (value.find(kWordStart) == std::string_view::npos || value.find(kHidden) != std::string_view::npos)
    return std::nullopt;
  return replace_all(value, kWordStart, kHidden);
}

std::string reveal_encoded_words(std::string_view hidden) { return replace_all(hidden, kHidden, kWordStart); }

}  // namespace tovrel::parse
