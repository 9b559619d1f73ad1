#pragma once

#include <nlohmann/json.hpp>

#include "lib/app_state.h"

namespace tovrel::commands {

// The status snapshot: {"accounts": every engine status by account id, "pendingOps": queued
// server operations not yet done, "outbox": messages waiting to be sent}. A failed count
// counts 0.
nlohmann::ordered_json get_status(AppState& state);

}  // namespace tovrel::commands
