#pragma once

#include <nlohmann/json.hpp>

#include "lib/app_state.h"

namespace tovrel::commands {

// The preferences with their three defaults, read through the reader connection. Never fails.
nlohmann::json get_prefs(AppState& state);

}  // namespace tovrel::commands
