/*
 * Words the type errors for JSON values: describe_json names a value, json_wrong_kind sets that
 * name beside the expected kind, and json_to_i64 returns such a text when it finds no integer.
 */
#include "lib/json_describe.h"

#include <fmt/format.h>

#include <limits>

namespace tovrel {

std::string describe_json(const nlohmann::json& v) {
  using nlohmann::json;
  switch (v.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return fmt::format("boolean `{}`", v.get<bool>());
    case json::value_t::number_integer:
      return fmt::format("integer `{}`", v.get<std::int64_t>());
    case json::value_t::number_unsigned:
      return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case json::value_t::number_float:
      // dump() keeps the fraction, so 5.0 reads `5.0` and not like an integer.
      return fmt::format("floating point `{}`", v.dump());
    case json::value_t::string:
      // dump() adds the quotes and escapes; `replace` substitutes invalid UTF-8, on which the
      // default handler throws.
      return fmt::format("string {}", v.dump(-1, ' ', false, json::error_handler_t::replace));
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::string json_wrong_kind(const nlohmann::json& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_json(v), expected);
}

std::optional<std::string> json_to_i64(const nlohmann::json& v, std::int64_t& out) {
  // Tested first because is_number_integer() also holds for unsigned values: 9223372036854775808
  // must be refused here, not wrap to a negative number below.
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return fmt::format("invalid value: integer `{}`, expected i64", u);
    out = static_cast<std::int64_t>(u);
    return std::nullopt;
  }
  if (v.is_number_integer()) {
    out = v.get<std::int64_t>();
    return std::nullopt;
  }
  return json_wrong_kind(v, "i64");
}

}  // namespace tovrel
