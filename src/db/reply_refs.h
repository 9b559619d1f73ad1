// What a reply needs of the conversation it answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/connection.h"

namespace tovrel::db {

struct ThreadTip {
  std::string message_id;  // without angle brackets
  std::string refs;        // whitespace-separated ids, as stored
};

// The newest stored message of the thread, in any folder; none when there is none or its
// message_id is NULL.
Result<std::optional<ThreadTip>> load_thread_tip(Connection& conn, std::int64_t account, std::string_view thread);

// The thread of a stored message of the account with this Message-ID; none when unknown.
Result<std::optional<std::string>> thread_of_message_id(Connection& conn, std::int64_t account, std::string_view mid);

}  // namespace tovrel::db
