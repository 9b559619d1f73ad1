/*
 * Turns header text into bare message ids. A raw header block is repaired to valid UTF-8, unfolded
 * and cut into lines, and the value of a matching line goes through the same list scan that a
 * caller can run on a single value. Both ways of splitting that list end in one step that strips
 * the brackets and drops empty ids.
 */
#include "lib/message_ids.h"

#include "lib/text.h"
#include "lib/utf8.h"

namespace tovrel {
namespace {

// Every "\n " and "\n\t" as one space.
std::string unfold(std::string_view text) {
  // Only the "\n" is looked at, so with "\r\n " the "\r" stays in front of the space. It counts as
  // white space when an id is trimmed or a bare list is split.
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && i + 1 < text.size() && (text[i + 1] == ' ' || text[i + 1] == '\t')) {
      out += ' ';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool is_id_separator(char32_t cp) { return cp == ',' || utf8::is_space(cp); }

// The position just past the comment that opens at value[pos] == '(' (comments nest, and a
// backslash escapes the next byte), or the end of the value when it is never closed.
std::size_t skip_comment(std::string_view value, std::size_t pos) {
  // The loop meets the opening "(" itself, so "(a(b)c)" runs through depths 1, 2, 1, 0 and ends at
  // the last ")".
  int depth = 0;
  for (; pos < value.size(); ++pos) {
    const char c = value[pos];
    if (c == '\\') {
      ++pos;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')' && --depth == 0) {
      return pos + 1;
    }
  }
  // A backslash as the last byte moves pos beyond the end, so the size is returned, not pos.
  return value.size();
}

// Expects value[pos] to be the opening quote and steps over it first, or it would be taken for the
// closing one.
std::size_t skip_quoted(std::string_view value, std::size_t pos) {
  for (++pos; pos < value.size(); ++pos) {
    if (value[pos] == '\\')
      ++pos;
    else if (value[pos] == '"')
      return pos + 1;
  }
  return value.size();
}

void add_id(std::vector<std::string>& ids, std::string_view text) {
  std::string id = strip_angle_brackets(text);
  if (!id.empty()) ids.push_back(std::move(id));
}

}  // namespace

std::vector<std::string> message_id_list(std::string_view value) {
  std::vector<std::string> ids;
  if (value.find('<') == std::string_view::npos) {
    std::size_t start = 0;
    std::size_t pos = 0;
    while (pos < value.size()) {
      // next() moves pos past the code point, so its start is kept here: a separator of several
      // bytes is then left out of the id as a whole. In "a@x, b@x" the comma ends a@x and the
      // space ends an empty piece, which add_id drops.
      const std::size_t at = pos;
      if (is_id_separator(utf8::next(value, pos))) {
        add_id(ids, value.substr(start, at - start));
        start = pos;
      }
    }
    add_id(ids, value.substr(start));
    return ids;
  }
  std::size_t pos = 0;
  while (pos < value.size()) {
    const char c = value[pos];
    if (c == '(') {
      pos = skip_comment(value, pos);
    } else if (c == '"') {
      pos = skip_quoted(value, pos);
    } else if (c == '<') {
      const std::size_t close = value.find('>', pos + 1);
      const std::size_t end = close == std::string_view::npos ? value.size() : close;
      // For "<<a@b>>" this passes "<a@b", which is stripped to a@b, and the second ">" is skipped
      // as plain text. An unclosed "<" takes the rest of the value.
      add_id(ids, value.substr(pos + 1, end - pos - 1));
      pos = end + 1;
    } else {
      ++pos;
    }
  }
  return ids;
}

std::string strip_angle_brackets(std::string_view id) {
  std::string_view s = utf8::trim(id);
  while (!s.empty() && s.front() == '<') s.remove_prefix(1);
  while (!s.empty() && s.back() == '>') s.remove_suffix(1);
  return std::string(utf8::trim(s));
}

std::optional<std::string> message_id_from_header_block(std::string_view header) {
  const std::string text = unfold(utf8::make_valid(header));
  // The views below point into text, so it has to stay alive and unchanged during the loop.
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t eol = rest.find('\n');
    std::string_view line = rest.substr(0, eol);
    // Without the npos test, eol + 1 would wrap to 0 and the last line would be read forever.
    rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (!iequals_ascii(utf8::trim(line.substr(0, colon)), "message-id")) continue;
    std::vector<std::string> ids = message_id_list(line.substr(colon + 1));
    if (!ids.empty()) return std::move(ids.front());
  }
  return std::nullopt;
}

}  // namespace tovrel
