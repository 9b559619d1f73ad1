// The conversation summary table thread_sum: one row per (account, thread) that the
// conversation lists read instead of grouping messages. Four triggers on messages keep each
// row equal to the aggregate over its conversation inside the writing statement's own
// transaction, so no writer of messages maintains thread_sum by hand.
#pragma once

#include <string>

#include "db/connection.h"

namespace tovrel::db {

// The aggregate shared by the triggers, the first fill and the full rebuild; it ends without
// WHERE and without GROUP BY.
const std::string& thread_sum_select();

// Creates the table and its partial indexes when missing, replaces the four triggers, and
// fills the table when this call created it.
Result<void> ensure_thread_sum(Connection& conn);

// Recomputes every row, for changes outside messages that alter the values (an account's own
// address, on which `archive` depends). The caller holds the write lock.
Result<void> rebuild_thread_sum(Connection& conn);

}  // namespace tovrel::db
