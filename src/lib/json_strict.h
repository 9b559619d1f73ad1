// JSON text parsed strictly: an object that names a key twice is refused with
// "duplicate field `{}`", where a plain parse would silently keep the last value.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/error.h"

namespace tovrel {

Result<nlohmann::json> parse_json_strict(std::string_view text);

}  // namespace tovrel
