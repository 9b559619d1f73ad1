/*
 * Turns the text of an address field into mailboxes and back. for_each_piece cuts the text at the
 * separators, and parse_mailbox tells a bare address from a name with angle brackets, then leaves
 * the parts to parse_address and parse_name. The two list functions share that path but differ on
 * a bad piece: parse_address_list stops with an error, normalize_address_list drops it and goes
 * on.
 */
#include "drafts/address_list.h"

#include <cctype>
#include <optional>

#include <fmt/format.h>

#include "lib/text.h"

namespace tovrel::drafts {
namespace {

// The unsigned type matters: in a signed char a UTF-8 byte would be negative and fail the first
// test.
bool is_atext(unsigned char c) {
  if (c >= 0x80) return true;  // UTF-8 addresses (RFC 6532)
  if (std::isalnum(c)) return true;
  return std::string_view("!#$%&'*+-/=?^_`{|}~").find(static_cast<char>(c)) != std::string_view::npos;
}

// `user` must not be empty, since front() and back() are read without a check; parse_address
// refuses an "@" at position 0 beforehand.
bool valid_user(std::string_view user) {
  if (user.size() >= 2 && user.front() == '"' && user.back() == '"') {
    for (std::size_t i = 1; i + 1 < user.size(); ++i) {
      const unsigned char c = user[i];
      if (c < 32 || c == 127) return false;
      if (c == '\\')
        ++i;
      else if (c == '"')
        return false;
    }
    return true;
  }
  if (user.front() == '.' || user.back() == '.' || user.find("..") != std::string_view::npos) return false;
  for (unsigned char c : user) {
    if (c != '.' && !is_atext(c)) return false;
  }
  return true;
}

bool valid_domain(std::string_view domain) {
  if (domain.front() == '[') {
    if (domain.back() != ']' || domain.size() < 3) return false;
    for (unsigned char c : domain.substr(1, domain.size() - 2)) {
      if (c <= 32 || c == '[' || c == ']' || c == '\\' || c == 127) return false;
    }
    return true;
  }
  std::size_t start = 0;
  while (true) {
    const auto dot = domain.find('.', start);
    const auto label = domain.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // An empty label catches doubled and trailing dots: in "example.org." the last round starts at
    // the end of the text and finds nothing. A domain of one label, such as "localhost", passes.
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (unsigned char c : label) {
      if (c < 0x80 && !std::isalnum(c) && c != '-') return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

Result<std::string> parse_address(std::string_view addr) {
  // The last "@" divides the address because a quoted user may hold one: `"a@b"@example.org`
  // splits at index 5.
  const auto at = addr.rfind('@');
  if (at == std::string_view::npos || at == 0 || at + 1 == addr.size()) return fail("Missing domain or user");
  if (!valid_user(addr.substr(0, at))) return fail("Invalid email user");
  if (!valid_domain(addr.substr(at + 1))) return fail("Invalid email domain");
  return std::string(addr);
}

// A display name: quoted (with backslash escapes) or a run of words without the specials
// that would make it something else.
Result<std::string> parse_name(std::string_view name) {
  if (name.empty()) return std::string();
  std::string out;
  if (name.front() == '"') {
    if (name.size() < 2 || name.back() != '"') return fail("Invalid input");
    for (std::size_t i = 1; i + 1 < name.size(); ++i) {
      char c = name[i];
      // An escape takes the next character literally: `"a\"b"` gives a"b. The bound keeps it from
      // taking the closing quote as the escaped character.
      if (c == '\\' && i + 2 < name.size())
        c = name[++i];
      else if (c == '"')
        return fail("Invalid input");
      out += c;
    }
    return out;
  }
  for (unsigned char c : name) {
    if (c == '"' || c == '<' || c == '>' || c == '@' || c < 32 || c == 127) return fail("Invalid input");
  }
  return std::string(name);
}

}  // namespace

Result<Mailbox> parse_mailbox(std::string_view text) {
  text = trim_ascii_blanks(text);
  if (text.empty()) return fail("Invalid input");
  const auto open = text.find('<');
  const auto close = text.find('>');
  if (open == std::string_view::npos && close == std::string_view::npos) {
    if (text.find_first_of(kAsciiBlanks) != std::string_view::npos || text.find('"') != std::string_view::npos) {
      if (text.find('@') == std::string_view::npos) return fail("Missing domain or user");
      return fail("Invalid input");
    }
    return Mailbox{"", TOVREL_TRY(parse_address(text))};
  }
  // Exactly one pair may occur, with ">" as the last character. Quotes are not considered, so a
  // "<" inside a quoted name fails too.
  if (open == std::string_view::npos || close == std::string_view::npos || close < open || close + 1 != text.size() ||
      text.find('<', open + 1) != std::string_view::npos || text.find('>', close + 1) != std::string_view::npos)
    return fail("Unbalanced angle bracket");
  Mailbox out;
  // The address is parsed before the name, so its reason is the one reported when both are bad.
  out.email = TOVREL_TRY(parse_address(trim_ascii_blanks(text.substr(open + 1, close - open - 1))));
  out.name = TOVREL_TRY(parse_name(trim_ascii_blanks(text.substr(0, open))));
  return out;
}

namespace {

// `each` returns false to stop the walk. Pieces are views into `text`, valid no longer than it is.
template <class F>
void for_each_piece(std::string_view text, F&& each) {
  std::size_t start = 0;
  // After a trailing separator `start` equals the size, which substr still allows; the empty piece
  // is skipped and the walk ends.
  while (start <= text.size()) {
    const auto end = text.find_first_of(",;", start);
    const auto piece =
        trim_ascii_blanks(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (!piece.empty() && !each(piece)) return;
    if (end == std::string_view::npos) return;
    start = end + 1;
  }
}

}  // namespace

Result<std::vector<Mailbox>> parse_address_list(std::string_view text) {
  std::vector<Mailbox> out;
  // The callback can return only a bool, so the error travels out through this variable.
  std::optional<Error> error;
  for_each_piece(text, [&](std::string_view piece) {
    auto mailbox = parse_mailbox(piece);
    if (!mailbox) {
      error = Error::make(fmt::format("Invalid address \u201c{}\u201d: {}", piece, mailbox.error().message()));
      return false;
    }
    out.push_back(std::move(*mailbox));
    return true;
  });
  if (error) return std::unexpected(std::move(*error));
  return out;
}

std::string format_mailbox(const Mailbox& m) {
  if (m.name.empty()) return m.email;
  bool plain = true;
  for (unsigned char c : m.name) {
    // A dot is not in is_atext, so "J. Lee" is written as "J. Lee" in quotes, while "Ann Lee"
    // stays bare.
    if (!(is_atext(c) || c == ' ')) plain = false;
  }
  if (plain) return m.name + " <" + m.email + ">";
  std::string quoted = "\"";
  for (char c : m.name) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\" <" + m.email + ">";
}

std::string normalize_address_list(std::string_view text) {
  std::string out;
  for_each_piece(text, [&](std::string_view piece) {
    if (auto m = parse_mailbox(piece)) {
      if (!out.empty()) out += ", ";
      out += format_mailbox(*m);
    }
    return true;
  });
  return out;
}

}  // namespace tovrel::drafts
