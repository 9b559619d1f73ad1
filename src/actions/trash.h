// Deleting trashed copies for good: the local rows at once, the server copies in the trash
// mailbox later through `purge` operations. Nothing of it is undoable.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "db/action_rows.h"
#include "db/connection.h"

namespace tovrel::actions {

// Deletes the given copies whose role is trash and queues, due now, the purge of those that lie
// in the account's trash mailbox and have a UID (at most one op per folder group).
Result<void> purge_trash_rows(db::Connection& conn, std::int64_t account, const std::vector<db::ThreadMsg>& copies,
                              std::string_view batch);

// The body of `empty_trash` inside the caller's transaction: every trash row of account `acc`
// (all accounts when none). Answers the accounts that had trash rows, to be woken.
Result<std::vector<std::int64_t>> empty_trash(db::Connection& conn, std::optional<std::int64_t> acc);

}  // namespace tovrel::actions
