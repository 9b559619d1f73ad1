// The account screen's OAuth commands (oauth/): which providers this build can sign in with
// (main thread), and the interactive sign-in in the system browser (a task).
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/error.h"

namespace tovrel::commands {

// {"google": bool, "microsoft": bool}.
nlohmann::ordered_json oauth_available();
// {"email", "name"} of the signed-in account, or the sign-in's error text.
Result<nlohmann::ordered_json> oauth_sign_in(std::string_view provider);

}  // namespace tovrel::commands
