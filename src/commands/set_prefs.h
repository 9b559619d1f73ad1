#pragma once

#include <nlohmann/json.hpp>

#include "db/handle.h"
#include "lib/error.h"

namespace tovrel::commands {

// Stores the interface's preferences record whole, as sent (compact JSON, no merging, no
// validation). Answers null.
Result<nlohmann::json> set_prefs(db::DbHandle& db, const nlohmann::json& prefs);

}  // namespace tovrel::commands
