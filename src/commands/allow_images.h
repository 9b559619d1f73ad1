#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/app_state.h"
#include "lib/error.h"

namespace tovrel::commands {

// Adds a sender (lower-cased) to those whose remote images are always shown. Answers null.
Result<nlohmann::json> allow_images(AppState& state, std::string_view email);

}  // namespace tovrel::commands
