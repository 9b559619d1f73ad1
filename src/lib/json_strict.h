// JSON text parsed strictly: an object that names a key twice is refused with
// "duplicate field `{}`", where a plain parse would silently keep the last value.
#pragma once

#include <istream>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/error.h"

namespace tovrel {

Result<nlohmann::json> parse_json_strict(std::string_view text);
// The same over a stream, read only as far as the parser needs: it stops at the first byte
// that cannot continue the document.
Result<nlohmann::json> parse_json_strict(std::istream& in);

}  // namespace tovrel
