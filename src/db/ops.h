// The operations queue: the user's changes waiting to be carried to the server.
#pragma once

#include <cstdint>
#include <optional>

#include "db/connection.h"

namespace tovrel::db {

// How many operations of all accounts are not done yet.
Result<std::int64_t> count_pending_ops(Connection& conn);

// When the account's earliest pending operation falls due (unix seconds); none when it has none.
Result<std::optional<std::int64_t>> next_op_due(Connection& conn, std::int64_t account);

}  // namespace tovrel::db
