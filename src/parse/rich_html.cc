#include "parse/rich_html.h"

#include <algorithm>
#include <string>

namespace tovrel::parse {
namespace {

std::size_t count(std::string_view hay, std::string_view needle) {
  std::size_t n = 0;
  for (std::size_t pos = hay.find(needle); pos != std::string_view::npos; pos = hay.find(needle, pos + needle.size()))
    ++n;
  return n;
}

bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Colours that plain prose is written in: a text coloured so is not a design.
bool is_neutral_colour(std::string_view v) {
  static constexpr std::string_view kNeutral[] = {
      "#000", "#000000", "black", "rgb(0,0,0)", "inherit", "initial", "currentcolor", "windowtext",
      "#222", "#222222", "#333",  "#333333",
  };
  return std::find(std::begin(kNeutral), std::end(kNeutral), v) != std::end(kNeutral);
}

}  // namespace

bool is_rich_html(std::string_view html) {
  std::string lower(html);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');

  static constexpr std::string_view kMarkers[] = {
      "class=\"sig",       "mc-sig",          "gmail_signature",       "gmail_quote",
      "<blockquote",       "id=\"appendonsend", "id=\"divrplyfwdmsg", "moz-cite-prefix",
      "moz-signature",     "id=\"signature",
  };
  std::size_t cut = lower.size();
  for (std::string_view m : kMarkers) cut = std::min(cut, lower.find(m));
  const std::string_view s(lower.data(), cut);

  const std::size_t imgs = count(s, "<img");
  const std::size_t cells = count(s, "<td");
  const bool table = contains(s, "<table");
  if (imgs >= 2 || cells >= 4) return true;
  if (table && (contains(s, "bgcolor") || contains(s, "background"))) return true;
  if (imgs >= 1 && table) return true;

  constexpr std::string_view kColour = "color:";
  for (std::size_t pos = s.find(kColour); pos != std::string_view::npos; pos = s.find(kColour, pos + 1)) {
    if (pos > 0 && s[pos - 1] == '-') continue;  // background-color:, border-color: ...
    std::string value;
    for (std::size_t i = pos + kColour.size(); i < s.size(); ++i) {
      const char c = s[i];
      if (c == ';' || c == '"' || c == '\'' || c == '!' || c == '}') break;
      if (!is_space(c)) value += c;
    }
    if (!value.empty() && !is_neutral_colour(value)) return true;
  }
  return false;
}

}  // namespace tovrel::parse
