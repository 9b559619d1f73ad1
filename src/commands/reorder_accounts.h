#pragma once

#include <cstdint>
#include <vector>

#include "db/handle.h"
#include "lib/error.h"

namespace tovrel::commands {

// Gives each listed account its position (from 0) as its sort; each update stands on its
// own, and the first failure ends the command with the store's message.
Result<void> reorder_accounts(db::DbHandle& db, const std::vector<std::int64_t>& ids);

}  // namespace tovrel::commands
