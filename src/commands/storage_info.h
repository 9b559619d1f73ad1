#pragma once

#include <nlohmann/json.hpp>

#include "lib/app_state.h"
#include "lib/error.h"

namespace tovrel::commands {

// The store's size figures {"bytes", "messages"}, read through the reader connection.
Result<nlohmann::ordered_json> storage_info(AppState& state);

}  // namespace tovrel::commands
