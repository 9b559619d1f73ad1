#pragma once

#include <string_view>

#include "lib/error.h"

namespace tovrel::commands {

// Opens a web link (http or https, the scheme in any letter case) in the system browser;
// anything else is refused with "Only web links can be opened".
Result<void> open_url(std::string_view url);

}  // namespace tovrel::commands
