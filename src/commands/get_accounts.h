#pragma once

#include <nlohmann/json.hpp>

#include "lib/app_state.h"
#include "lib/error.h"

namespace tovrel::commands {

// Every account as its JSON object, in sidebar order, read through the reader connection.
Result<nlohmann::ordered_json> get_accounts(AppState& state);

}  // namespace tovrel::commands
