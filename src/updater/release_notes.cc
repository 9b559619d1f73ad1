#include "updater/release_notes.h"

#include "lib/embedded_files.h"
#include "lib/utf8.h"

namespace tovrel::updater {
namespace {

using utf8::trim;

// Whether the UTF-8 text starts with a Unicode white-space character.
bool starts_with_space(std::string_view line) {
  std::size_t pos = 0;
  return !line.empty() && utf8::is_space(utf8::next(line, pos));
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
      std::size_t end = 0;
      while (end < rest.size() && !starts_with_space(rest.substr(end))) ++end;
      if (end > 0) notes.push_back({std::string(rest.substr(0, end)), {}});
      continue;
    }
    if (notes.empty()) continue;
    if (line.starts_with("- ") || line.starts_with("* ")) {
      notes.back().items.emplace_back(trim(line.substr(2)));
    } else if (starts_with_space(line) && !trim(line).empty() && !notes.back().items.empty()) {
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
