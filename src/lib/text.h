// Text helpers shared by several modules.
#pragma once

#include <string>
#include <string_view>

namespace tovrel {

// Full Unicode lower-casing of UTF-8 text, context included (a final capital sigma becomes
// "ς"), independent of the user's locale.
std::string to_lower(std::string_view utf8);

// Whether `a` and `b` are equal when ASCII letters are compared without regard to case; every
// other byte must match exactly (no locale is consulted).
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace tovrel
