/*
 * Converts parsed addresses and plain text into the forms a draft's fields hold; the body is cut
 * into lines, and each line becomes one block.
 */
#include "drafts/import_text.h"

#include "lib/text.h"

namespace tovrel::drafts {
std::vector<std::string> format_address_list(const std::vector<Addr>& addrs) {
  std::vector<std::string> out;
  out.reserve(addrs.size());
  for (const auto& a : addrs) {
    if (is_ascii_blank(a.name)) {
      out.push_back(a.email);
      continue;
    }
    std::string text;
    for (char c : a.name) {
      if (c != '"' && c != ',') text += c;
    }
    out.push_back(text + " <" + a.email + ">");
  }
  return out;
}

std::string text_to_html(std::string_view line) {
  if (is_ascii_blank(line)) return "<div><br></div>";
  std::string out = "<div>";
  for (char c : line) {
    // Each character is looked at once, so `&lt;` in the mail becomes `&amp;lt;` and is shown as
    // it was typed. The text lands between tags, where '>' and quotes need no escape.
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else
      out += c;
  }
  return out + "</div>";
}

std::string text_lines_to_html(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    // Without a line feed this takes all that is left. "a\r\n\nb" gives three blocks: a, a blank
    // one and b.
    auto line = text.substr(0, nl);
    // Mail arrives with CR LF line ends: the CR belongs to the line end, not to the line.
    if (line.ends_with('\r')) line.remove_suffix(1);
    out += text_to_html(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

}  // namespace tovrel::drafts
