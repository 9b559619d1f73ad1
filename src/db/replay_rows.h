// The message rows the replay of queued operations reads and settles: an operation on a copy
// whose earlier move has not reached the server yet waits for that move and then finds the
// copy where it landed; a move that has landed gives its local copies their new UIDs at once,
// or drops them when the server no longer had the message to move. Each call runs on the
// writer connection under lock_db.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"

namespace tovrel::db {

// The latest run_at of the account's pending operations older than `op_id` (lower id) whose
// data names one of the rows ("id":N followed by a comma); none when no such operation waits.
Result<std::optional<std::int64_t>> pending_op_naming(Connection& conn, std::int64_t account, std::int64_t op_id,
                                                      const std::vector<std::int64_t>& rows);
// Makes a pending operation due at `run_at` without counting a failure.
Result<void> defer_op(Connection& conn, std::int64_t id, std::int64_t run_at);

// Where a message row lies now; none when the row is gone.
struct RowPlace {
  std::string folder;
  std::optional<std::uint32_t> uid;
  std::string message_id;
};
Result<std::optional<RowPlace>> load_row_place(Connection& conn, std::int64_t id);

// Gives the local row `id`, still without UID in `folder`, the server's UID there. Answers
// false (and changes nothing) when the row moved on, has a UID already, or another row of the
// folder holds that UID.
Result<bool> adopt_moved_row(Connection& conn, std::int64_t id, std::string_view folder, std::uint32_t uid);

// Deletes the account's rows of `folder` that carry one of the UIDs (with their search rows):
// the server has moved those messages out.
Result<void> delete_rows_with_uids(Connection& conn, std::int64_t account, std::string_view folder,
                                   const std::vector<std::uint32_t>& uids);

// The UIDs that the account's pending moves out of `folder` carry: copies the store has already
// moved elsewhere, which a sync of the folder must not take for new mail.
Result<std::set<std::uint32_t>> pending_move_uids(Connection& conn, std::int64_t account, std::string_view folder);

}  // namespace tovrel::db
