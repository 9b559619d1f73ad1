#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace tovrel::commands {

// The account preset for `email` as a JSON text, or null when none can be told. Never fails;
// stores and logs nothing.
nlohmann::ordered_json detect_provider(std::string_view email);

}  // namespace tovrel::commands
