// The write commands on conversations: act, undo, empty_trash and create_label. Each runs its
// work in one transaction under the store's write lock (rolled back whole on the first
// failure, so the next writer finds no transaction open) and wakes the engines of the touched
// accounts only after the lock is released.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "actions/act.h"
#include "db/handle.h"
#include "engine/registry.h"
#include "lib/error.h"

namespace tovrel::commands {

// Answers the batch id for undo.
Result<std::string> act(db::DbHandle& db, engine::Registry& engines, const actions::ActRequest& request);
Result<void> undo(db::DbHandle& db, engine::Registry& engines, std::string_view batch);
// Every trash row of one account, or of all when `acc` is none.
Result<void> empty_trash(db::DbHandle& db, engine::Registry& engines, std::optional<std::int64_t> acc);
// Answers the label's server mailbox name.
Result<std::string> create_label(db::DbHandle& db, engine::Registry& engines, std::int64_t account,
                                 std::string_view name);

}  // namespace tovrel::commands
