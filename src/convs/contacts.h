// The list of candidate recipients that contact suggestions search: every address the user
// wrote to and every sender of ordinary mail, each with a display name and a weight that
// favours frequent and recent correspondents. A pure read of the store on one connection.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "db/accounts.h"
#include "db/connection.h"
#include "lib/error.h"

namespace tovrel::convs {

struct Contact {
  std::string email;       // lower-case
  std::string name;        // may be empty
  std::int64_t count = 0;  // times it stood in the To or Cc of the user's own mail
  double weight = 0;

  bool operator==(const Contact&) const = default;
};

// The account's own addresses, lower-cased: its e-mail, then the pieces of its aliases split
// at ',', ';', blanks and line feeds; only pieces holding '@' count.
std::vector<std::string> account_addresses(const db::Account& account);

// Own address -> the owning account's display name (its display_name unless blank, else its
// name); a later account wins for a shared address.
using OwnAddressNames = std::unordered_map<std::string, std::string>;

// Addressed by the user (count > 0) always; otherwise not an own address, and no no-reply
// word ("noreply", "mailer-daemon", "bounce", ...) in the local part.
bool is_suggestible(const Contact& contact, const OwnAddressNames& own);

// The whole list, in no defined order. A store error of the account list or of the two main
// statements fails the build; unreadable address lists contribute nothing.
Result<std::vector<Contact>> build_contacts(db::Connection& conn, std::int64_t now);

}  // namespace tovrel::convs
