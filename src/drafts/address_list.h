// Address lists as the composer's fields hold them: mailboxes separated by ',' or ';'.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lib/error.h"

namespace tovrel::drafts {

struct Mailbox {
  std::string name;   // display name, quotes removed; empty when there is none
  std::string email;  // user@domain

  bool operator==(const Mailbox&) const = default;
};

// One mailbox: an address, or a display name (quoted or not) and the address in angle
// brackets. A failure's text is the reason alone, one of "Missing domain or user",
// "Unbalanced angle bracket", "Invalid email user", "Invalid email domain", "Invalid input".
Result<Mailbox> parse_mailbox(std::string_view text);

// Splits at every ',' and ';', trims, skips empty pieces and parses each; the first piece that
// does not parse fails with "Invalid address “{piece}”: {reason}".
Result<std::vector<Mailbox>> parse_address_list(std::string_view text);

// The pieces that parse, each in the standard form (name quoted when needed), joined by ", ".
std::string normalize_address_list(std::string_view text);

// A mailbox in its standard form: `name <email>` with the name quoted when it holds special
// characters, or the bare address.
std::string format_mailbox(const Mailbox& mailbox);

}  // namespace tovrel::drafts
