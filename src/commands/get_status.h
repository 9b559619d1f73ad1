#pragma once

#include <nlohmann/json.hpp>

#include "db/handle.h"
#include "engine/registry.h"

namespace tovrel::commands {

// The status snapshot: {"accounts": every engine status by account id, "pendingOps": queued
// server operations not yet done, "outbox": messages waiting to be sent}. A failed count
// counts 0.
nlohmann::ordered_json get_status(db::DbHandle& reader, const engine::Registry& engines);

}  // namespace tovrel::commands
