// Standard base64 (RFC 4648 alphabet, "=" padding) on one line, for the Graph request body
// and the sent copy's append operation.
#pragma once

#include <string>
#include <string_view>

namespace tovrel::send {

std::string base64_encode(std::string_view bytes);

}  // namespace tovrel::send
