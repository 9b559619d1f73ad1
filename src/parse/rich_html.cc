#include "parse/rich_html.h"

#include <algorithm>
#include <string>

#include "lib/utf8.h"

namespace tovrel::parse {
namespace {

std::size_t count(std::string_view hay, std::string_view needle) {
  std::size_t n = 0;
  for (std::size_t pos = hay.find(needle); pos != std::string_view::npos; pos = hay.find(needle, pos + needle.size()))
    ++n;
  return n;
}

bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

// Colours that plain prose is written in: a text coloured so is not a design.
bool is_neutral_colour(std::string_view v) {
  static constexpr std::string_view kNeutral[] = {
      "#000",         "#000000",    "black", "rgb(0,0,0)", "inherit", "initial",
      "currentcolor", "windowtext", "#222",  "#222222",    "#333",    "#333333",
  };
  return std::find(std::begin(kNeutral), std::end(kNeutral), v) != std::end(kNeutral);
}
constexpr std::size_t kLongestNeutral = 12;  // "currentcolor"

}  // namespace

bool is_rich_html(std::string_view html) {
  std::string lower(html);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');

  static constexpr std::string_view kMarkers[] = {
      "class=\"sig",        "mc-sig",          "gmail_signature", "gmail_quote",    "<blockquote", "id=\"appendonsend",
      "id=\"divrplyfwdmsg", "moz-cite-prefix", "moz-signature",   "id=\"signature",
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
    std::size_t i = pos + kColour.size();
    while (i < s.size()) {
      const std::size_t start = i;
      const char32_t cp = utf8::next(s, i);
      if (cp == ';' || cp == '"' || cp == '\'' || cp == '!' || cp == '}') break;
      if (!utf8::is_space(cp)) value.append(s.substr(start, i - start));
      // No neutral value is this long, so the colour is a design whatever follows; stopping
      // here keeps a body full of unterminated "color:" from being read to its end each time.
      if (value.size() > kLongestNeutral) return true;
    }
    if (!value.empty() && !is_neutral_colour(value)) return true;
  }
  return false;
}

}  // namespace tovrel::parse
