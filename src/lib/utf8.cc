/*
 * Checks, repairs, decodes and encodes UTF-8 without keeping state. One test of a sequence's lead
 * byte and the bytes after it decides what is well formed; validation, repair and decoding rest on
 * it and so agree. Trimming decodes from both ends and returns a view into the caller's text,
 * which must outlive the view.
 */
#include "lib/utf8.h"

namespace tovrel::utf8 {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Length of the well-formed sequence starting at s[i], or 0 when it is ill-formed
// (Unicode 15, table 3-7).
std::size_t valid_sequence_length(std::string_view s, std::size_t i) {
  // Reads s[i] at once, so i must be below s.size(); later bytes are read only after `left` shows
  // they exist.
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const std::size_t left = s.size() - i;
  const unsigned char c = b(0);
  if (c < 0x80) return 1;
  // 0x80 to 0xBF are continuation bytes without a lead, and 0xC0 and 0xC1 could only begin
  // overlong forms of ASCII.
  if (c < 0xC2) return 0;
  if (c < 0xE0) return (left >= 2 && (b(1) & 0xC0) == 0x80) ? 2 : 0;
  if (c < 0xF0) {
    if (left < 3) return 0;
    // The second byte's range is narrowed for two leads: after 0xE0 a lower byte would be an
    // overlong form, and after 0xED a higher one would encode a surrogate (U+D800 to U+DFFF).
    const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;
    const unsigned char hi = c == 0xED ? 0x9F : 0xBF;
    if (b(1) < lo || b(1) > hi || (b(2) & 0xC0) != 0x80) return 0;
    return 3;
  }
  if (c < 0xF5) {
    if (left < 4) return 0;
    // Likewise, 0xF0 needs at least 0x90 to rule out overlong forms, and 0xF4 at most 0x8F to stay
    // within U+10FFFF.
    const unsigned char lo = c == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = c == 0xF4 ? 0x8F : 0xBF;
    if (b(1) < lo || b(1) > hi || (b(2) & 0xC0) != 0x80 || (b(3) & 0xC0) != 0x80) return 0;
    return 4;
  }
  return 0;
}

// How many bytes an ill-formed sequence at s[i] spans: the lead byte and any continuation
// bytes that could still have belonged to it (the "maximal subpart" rule), at least 1.
std::size_t bad_subpart_length(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  // Stays 0 for a byte that cannot lead a sequence, which then spans just itself. The lead ranges
  // and second-byte limits must match those in valid_sequence_length.
  std::size_t want = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c < 0xE0)
    want = 2;
  else if (c >= 0xE0 && c < 0xF0) {
    want = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c < 0xF5) {
    want = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  }
  std::size_t n = 1;
  while (n < want && i + n < s.size()) {
    const auto t = static_cast<unsigned char>(s[i + n]);
    // E2 82 41 stops at 41 with n = 2, so the letter A survives the repair. E0 80 stops at once
    // with n = 1, and the 80 is then judged by itself.
    if (n == 1 ? (t < lo || t > hi) : (t & 0xC0) != 0x80) break;
    ++n;
  }
  return n;
}

}  // namespace

bool is_valid(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Runs of ASCII are the common case in mail.
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = valid_sequence_length(bytes, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string make_valid(std::string_view bytes) {
  if (is_valid(bytes)) return std::string(bytes);
  std::string out;
  // Only a starting size: U+FFFD takes three bytes and may stand for a single bad one, so the text
  // can outgrow it.
  out.reserve(bytes.size() + 16);
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t n = valid_sequence_length(bytes, i);
    if (n > 0) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      append(out, kReplacement);
      i += bad_subpart_length(bytes, i);
    }
  }
  return out;
}

void append(std::string& out, char32_t cp) {
  // Surrogates and values above U+10FFFF have no UTF-8 form; replacing them here keeps `out` valid
  // if it was valid before.
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = kReplacement;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // U+00E9, for example: 0xE9 >> 6 is 3, giving C3, and the low six bits, 0x29, give A9.
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Needs pos < s.size() and moves pos by at least one byte, so loops over it end.
char32_t next(std::string_view s, std::size_t& pos) {
  const std::size_t n = valid_sequence_length(s, pos);
  const auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[pos + k])); };
  char32_t cp;
  switch (n) {
    case 1:
      cp = b(0);
      break;
    case 2:
      cp = ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
      break;
    case 3:
      cp = ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
      break;
    case 4:
      cp = ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
      break;
    default:
      // One byte at a time, unlike make_valid: a cut-off E2 82 gives two U+FFFD here but one
      // there.
      ++pos;
      return kReplacement;
  }
  pos += n;
  return cp;
}

bool is_space(char32_t cp) {
  if (cp < 0x80) return cp == ' ' || (cp >= 0x09 && cp <= 0x0D);
  switch (cp) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

std::string_view trim(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t p = begin;
    if (!is_space(next(s, p))) break;
    begin = p;
  }
  std::size_t end = s.size();
  while (end > begin) {
    // Step back to the start of the last code point.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    std::size_t p = start;
    const char32_t cp = next(s, p);
    // If decoding does not end exactly at `end`, the tail is malformed; it is kept and trimming
    // stops.
    if (p != end || !is_space(cp)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

// Counts the bytes that are not continuation bytes, which equals the number of code points only
// when `s` is valid UTF-8.
std::size_t length(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace tovrel::utf8
