#pragma once

#include <cstdint>

#include "db/handle.h"
#include "engine/registry.h"
#include "lib/error.h"

namespace tovrel::commands {

// Stops the account's engine, removes every row of the account in one transaction and both
// of its credential entries, and emits `mail-changed`. A failed deletion changes nothing.
Result<void> delete_account(db::DbHandle& db, engine::Registry& engines, const platform::AppSlot& app, std::int64_t id);

}  // namespace tovrel::commands
