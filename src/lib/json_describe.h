// How a JSON value is named in error texts ("integer `5`", "string \"x\"", "null").
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace tovrel {

std::string describe_json(const nlohmann::json& v);

}  // namespace tovrel
