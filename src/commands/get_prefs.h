#pragma once

#include <nlohmann/json.hpp>

#include "db/handle.h"

namespace tovrel::commands {

// The preferences with their three defaults, read through the reader connection. Never fails.
nlohmann::json get_prefs(db::DbHandle& reader);

}  // namespace tovrel::commands
