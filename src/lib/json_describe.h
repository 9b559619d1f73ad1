// How a JSON value is named in error texts ("integer `5`", "string \"x\"", "null").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tovrel {

std::string describe_json(const nlohmann::json& v);

// "invalid type: {value}, expected {what}".
std::string json_wrong_kind(const nlohmann::json& v, std::string_view expected);

// Reads a JSON integer in the signed 64-bit range (no fraction, no exponent) into `out`;
// answers the fault text when `v` is anything else.
std::optional<std::string> json_to_i64(const nlohmann::json& v, std::int64_t& out);

}  // namespace tovrel
