// The statements behind one row of the conversation list: the heads of a conversation's
// messages, the accounts' own addresses, and the label folders a conversation lies in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"

namespace tovrel::db {

// The six texts of one stored copy a list row is made from.
struct MessageHead {
  std::string from_name, from_email, subject, snippet, to_json, cc_json;
};

// Every stored copy of every message of the conversation, whatever its folder, newest first
// (ties by row id, highest first).
Result<std::vector<MessageHead>> load_message_heads(Connection& conn, std::int64_t account, std::string_view thread_id);

// Each account's e-mail and its aliases text, in row order.
struct AccountAddresses {
  std::string email;
  std::string aliases;
};
Result<std::vector<AccountAddresses>> load_account_addresses(Connection& conn);

// The distinct folders of role `other` that hold a copy of the conversation, by name.
Result<std::vector<std::string>> load_label_folders(Connection& conn, std::int64_t account, std::string_view thread_id);

}  // namespace tovrel::db
