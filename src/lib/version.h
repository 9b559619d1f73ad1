// The product's name and version, part of fixed texts such as the start line of the log.
#pragma once

#include <string_view>

namespace tovrel {

inline constexpr std::string_view kProductName = "Tovrel";
inline constexpr std::string_view kVersion = "0.1.33";

}  // namespace tovrel
