// The page's server search (fetch/server_search.h).
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "db/handle.h"
#include "lib/error.h"
#include "platform/app_handle.h"

namespace tovrel::commands {

// How many messages the servers' answers added to the store, as a JSON number.
Result<nlohmann::ordered_json> server_search(db::DbHandle& writer, const platform::AppSlot& app,
                                             std::string_view query);

}  // namespace tovrel::commands
