/*
 * Turns the Markdown text of the notes into entries in one pass, cutting it line by line through
 * string views and copying only what is kept. White space is judged by Unicode character rather
 * than by byte, and the helpers for it serve headings, items and continuation lines alike. The
 * carried notes go through the same parser as any other text, in the order they are written.
 */
#include "updater/release_notes.h"

#include <glib.h>

#include "lib/embedded_files.h"

namespace tovrel::updater {
namespace {

// Whether the UTF-8 text starts with a Unicode white-space character.
bool starts_with_space(std::string_view line) {
  if (line.empty()) return false;
  const gunichar c = g_utf8_get_char_validated(line.data(), static_cast<gssize>(line.size()));
  // The two excluded values are GLib's answers for an invalid and for an incomplete sequence, so
  // broken UTF-8 counts as text and is never trimmed away.
  return c != static_cast<gunichar>(-1) && c != static_cast<gunichar>(-2) && g_unichar_isspace(c);
}

// Unicode white space removed at both ends.
std::string_view trim(std::string_view s) {
  while (starts_with_space(s)) s.remove_prefix(static_cast<std::size_t>(g_utf8_next_char(s.data()) - s.data()));
  while (!s.empty()) {
    const char* last = g_utf8_find_prev_char(s.data(), s.data() + s.size());
    if (last == nullptr || !starts_with_space(std::string_view(last, s.data() + s.size() - last))) break;
    s.remove_suffix(static_cast<std::size_t>(s.data() + s.size() - last));
  }
  return s;
}

}  // namespace

std::vector<ReleaseNote> parse_release_notes(std::string_view text) {
  std::vector<ReleaseNote> notes;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);

    if (line.starts_with("## ")) {
      std::string_view rest = trim(line.substr(3));
      // Only the first word is the version: "## 0.1.34 (beta)" gives "0.1.34".
      std::size_t end = 0;
      while (end < rest.size() && !starts_with_space(rest.substr(end))) ++end;
      if (end > 0) notes.push_back({std::string(rest.substr(0, end)), {}});
      continue;
    }
    if (notes.empty()) continue;
    if (line.starts_with("- ") || line.starts_with("* ")) {
      notes.back().items.emplace_back(trim(line.substr(2)));
    } else if (starts_with_space(line) && !trim(line).empty() && !notes.back().items.empty()) {
      // After "- Faster start", the line "  on old disks" makes the item "Faster start on old
      // disks". An indented "- " line is joined in the same way, since only unindented markers
      // start an item.
      notes.back().items.back() += " ";
      notes.back().items.back() += trim(line);
    }
  }
  std::erase_if(notes, [](const ReleaseNote& n) { return n.items.empty(); });
  return notes;
}

std::vector<ReleaseNote> carried_release_notes() {
  const auto& bytes = embedded::kReleaseNotes;
  return parse_release_notes(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace tovrel::updater
