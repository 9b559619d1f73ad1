#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "db/handle.h"
#include "lib/error.h"

namespace tovrel::commands {

// Adds a sender (lower-cased) to those whose remote images are always shown. Answers null.
Result<nlohmann::json> allow_images(db::DbHandle& db, std::string_view email);

}  // namespace tovrel::commands
