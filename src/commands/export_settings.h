#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "db/handle.h"
#include "lib/error.h"

namespace tovrel::commands {

// Builds the settings file first (its error rejects the command before any dialog), then asks
// for a place in the save dialog ("mail-settings.mcfg", filter "Mail settings" for mcfg) and
// writes the file there, replacing the whole file in one step and readable by its owner only.
// Answers the written file's name, or null when the user cancelled (nothing is written).
Result<nlohmann::ordered_json> export_settings(db::DbHandle& db, bool include_credentials, std::string_view passphrase);

}  // namespace tovrel::commands
