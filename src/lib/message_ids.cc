#include "lib/message_ids.h"

#include "lib/text.h"
#include "lib/utf8.h"

namespace tovrel {
namespace {

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  std::size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    pos += to.size();
  }
}

}  // namespace

std::string strip_angle_brackets(std::string_view id) {
  std::string_view s = utf8::trim(id);
  while (!s.empty() && s.front() == '<') s.remove_prefix(1);
  while (!s.empty() && s.back() == '>') s.remove_suffix(1);
  return std::string(utf8::trim(s));
}

std::optional<std::string> message_id_from_header_block(std::string_view header) {
  std::string text = utf8::make_valid(header);
  replace_all(text, "\n ", " ");
  replace_all(text, "\n\t", " ");
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t eol = rest.find('\n');
    std::string_view line = rest.substr(0, eol);
    rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (!equals_ignoring_ascii_case(utf8::trim(line.substr(0, colon)), "message-id")) continue;
    std::string id = strip_angle_brackets(line.substr(colon + 1));
    if (!id.empty()) return id;
  }
  return std::nullopt;
}

}  // namespace tovrel
