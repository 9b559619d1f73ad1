#pragma once

#include <nlohmann/json.hpp>

#include "db/handle.h"
#include "lib/error.h"

namespace tovrel::commands {

// The store's size figures {"bytes", "messages"}, read through the reader connection.
Result<nlohmann::ordered_json> storage_info(db::DbHandle& reader);

}  // namespace tovrel::commands
