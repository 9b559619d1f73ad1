#pragma once

#include <nlohmann/json.hpp>

#include "db/handle.h"
#include "lib/error.h"

namespace tovrel::commands {

// Compresses every plain body, trims old HTML as the `keep` preference says, VACUUMs, and
// answers the new size figures. The work runs on a blocking thread that holds the write lock
// throughout.
Result<nlohmann::ordered_json> free_space(db::DbHandle& db);

}  // namespace tovrel::commands
