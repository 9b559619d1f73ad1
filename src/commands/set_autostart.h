// The command set_autostart: switches the desktop autostart entry on or off. Nothing is kept
// in the store; the entry itself is the setting.
#pragma once

#include <nlohmann/json.hpp>

#include "lib/error.h"

namespace tovrel::commands {

// `on` writes the entry for this executable, false removes it. Answers null.
Result<nlohmann::json> set_autostart(bool on);

}  // namespace tovrel::commands
