#pragma once

#include <nlohmann/json.hpp>

#include "db/handle.h"
#include "lib/error.h"

namespace tovrel::commands {

// Every account as its JSON object, in sidebar order, read through the reader connection.
Result<nlohmann::ordered_json> get_accounts(db::DbHandle& reader);

}  // namespace tovrel::commands
