// The three URL text encodings of the sign-in: the authorization URL's values, the token
// request's form body, and the values of the loopback callback's query.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovrel::oauth {

// Every byte that is not an ASCII letter, digit or one of "-._~" (RFC 3986's unreserved set)
// becomes "%" and two upper-case hexadecimal digits. Used for the authorization URL.
std::string percent_encode(std::string_view text);

// application/x-www-form-urlencoded, as browsers serialise a form: letters, digits and
// "*-._" stay, a blank becomes "+", every other byte "%XX". Pairs are joined with "&".
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& fields);

// A query value from the callback: "+" becomes a blank and "%" with two hexadecimal digits
// that byte; a "%" without two hexadecimal digits after it stays as it is. The bytes are then
// read as UTF-8, each invalid sequence replaced by U+FFFD.
std::string decode_query_value(std::string_view value);

}  // namespace tovrel::oauth
