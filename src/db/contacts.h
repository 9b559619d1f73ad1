// What the contact-suggestion list reads of the store: the recipients of the user's own mail,
// the senders of ordinary mail with their weights, a sender's newest name, and the file name
// of a connection's main database (the cache's key).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "db/connection.h"
#include "lib/error.h"

namespace tovrel::db {

// One copy per account and Message-ID of each message in a sent folder, or not in junk and
// sent from an account's address: its to_json, cc_json and date.
struct SentRow {
  std::string to_json;
  std::string cc_json;
  std::int64_t date = 0;
};
Result<void> for_each_sent_row(Connection& conn, const std::function<void(const SentRow&)>& each);

// Per lower-case sender of ordinary mail (not junk, trash or sent): the from_name of its
// newest message and its weight by age (see the statement), as of `now`.
struct SenderRow {
  std::string email;
  std::string name;
  double weight = 0;
};
Result<void> for_each_sender(Connection& conn, std::int64_t now, const std::function<void(const SenderRow&)>& each);

// The newest non-empty from_name of `email` (compared lower-cased), in any folder; "" when
// there is none or the lookup fails.
std::string newest_sender_name(Connection& conn, std::string_view email);

// The file name of the connection's main database; "" for none (a memory database) or a name
// that is not UTF-8.
std::string main_database_file(Connection& conn);

}  // namespace tovrel::db
