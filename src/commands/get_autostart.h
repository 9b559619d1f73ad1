// The command get_autostart: whether the desktop autostart entry is switched on. Short enough
// to be answered on the main thread.
#pragma once

#include <nlohmann/json.hpp>

#include "lib/error.h"

namespace tovrel::commands {

// Answers a JSON boolean, or the error of an entry that cannot be read.
Result<nlohmann::json> get_autostart();

// What the page is answered: false when the entry cannot be read, whose reason is logged.
nlohmann::json get_autostart_answer();

}  // namespace tovrel::commands
