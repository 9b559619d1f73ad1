/*
 * Splits a form body into decoded name and value pairs, in order and with duplicates kept. The
 * cuts at '&' and at the first '=' come before the decoding, so an encoded separator inside a
 * value stays part of it.
 */
#include "oauth/oauth_fixture.h"

namespace tovrel::oauth {
namespace {

std::string form_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> form_fields(const std::string& body) {
  std::vector<std::pair<std::string, std::string>> out;
  std::string_view rest = body;
  while (!rest.empty()) {
    const std::string_view piece = rest.substr(0, rest.find('&'));
    const std::size_t eq = piece.find('=');
    out.emplace_back(form_decode(piece.substr(0, eq)),
                     eq == std::string_view::npos ? "" : form_decode(piece.substr(eq + 1)));
    // The last piece has no '&' behind it, so the step is capped at what remains.
    rest.remove_prefix(std::min(rest.size(), piece.size() + 1));
  }
  return out;
}

}  // namespace tovrel::oauth
