/*
 * Builds the preview in one pass over the lines, counting code points as it appends, and shortens
 * the result at the end if the count went over the limit.
 */
#include "parse/snippet.h"

#include "lib/utf8.h"

namespace tovrel::parse {

std::string make_snippet(std::string_view text, std::size_t max_chars) {
  std::string out;
  std::size_t chars = 0;
  std::size_t pos = 0;
  // A count equal to the limit still reads on: only going past it tells the cut below that text
  // was left out.
  while (pos < text.size() && chars <= max_chars) {
    std::size_t eol = text.find('\n', pos);
    if (eol == std::string_view::npos) eol = text.size();
    const std::string_view line = utf8::trim(text.substr(pos, eol - pos));
    pos = eol + 1;
    if (line.empty() || line.front() == '>') continue;
    if (!out.empty()) {
      out += ' ';
      ++chars;
    }
    bool in_space = false;
    std::size_t i = 0;
    while (i < line.size()) {
      const std::size_t start = i;
      const char32_t cp = utf8::next(line, i);
      if (utf8::is_space(cp)) {
        in_space = true;
        continue;
      }
      if (in_space) {
        out += ' ';
        ++chars;
        in_space = false;
      }
      out.append(line.substr(start, i - start));
      ++chars;
    }
  }
  if (chars <= max_chars) return out;
  // Cut after max_chars code points.
  std::size_t i = 0;
  // Stepping by whole code points keeps the cut from splitting a UTF-8 sequence.
  for (std::size_t n = 0; n < max_chars && i < out.size(); ++n) utf8::next(out, i);
  out.resize(i);
  out += "\xE2\x80\xA6";
  return out;
}

}  // namespace tovrel::parse
