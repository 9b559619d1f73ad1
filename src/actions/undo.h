// Undo of an action batch: pending rows are deleted and their local change reverted, so
// nothing reaches the server; rows already replayed are answered by inverse operations under
// batch ids of their own; the local-only snooze and hide records restore what they remember.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "db/connection.h"

namespace tovrel::actions {

// The work of `undo` inside the caller's transaction. Answers the accounts to wake, ascending.
Result<std::vector<std::int64_t>> undo_batch(db::Connection& conn, std::string_view batch);

}  // namespace tovrel::actions
