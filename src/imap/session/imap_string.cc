/*
 * Picks the form in which a text can go into a command and builds the quoted one.
 */
#include "imap/session/imap_string.h"

namespace tovrel::imap {

std::optional<StringForm> string_form(std::string_view value) {
  StringForm form = StringForm::kQuoted;
  for (const char c : value) {
    if (c == '\r' || c == '\n' || c == '\0') return std::nullopt;
    // Keeps scanning, because a later CR, LF or NUL still refuses the value.
    if (static_cast<unsigned char>(c) >= 0x80) form = StringForm::kLiteral;
  }
  return form;
}

std::string quoted(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 2);
  out += '"';
  for (const char c : value) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace tovrel::imap
