#pragma once

#include <nlohmann/json.hpp>

#include "lib/app_state.h"

namespace tovrel::commands {

// Every account's current engine status, as a JSON array ordered by account id.
nlohmann::ordered_json get_status(AppState& state);

}  // namespace tovrel::commands
