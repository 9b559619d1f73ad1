#include "convs/conv_id.h"

#include <charconv>

namespace tovrel::convs {

Result<std::int64_t> parse_i64(std::string_view text) {
  if (text.empty()) return fail("cannot parse integer from empty string");
  const bool negative = text.front() == '-';
  std::string_view digits = text;
  if (text.front() == '+' || text.front() == '-') digits.remove_prefix(1);
  if (digits.empty()) return fail("invalid digit found in string");
  for (char c : digits) {
    if (c < '0' || c > '9') return fail("invalid digit found in string");
  }
  // from_chars takes a leading '-' but no '+'; the digits are known to be plain by now.
  std::string_view number = negative ? text : digits;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec == std::errc::result_out_of_range) {
    return fail(negative ? "number too small to fit in target type" : "number too large to fit in target type");
  }
  if (ec != std::errc() || end != number.data() + number.size()) return fail("invalid digit found in string");
  return value;
}

Result<ConvRef> parse_conv_id(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return fail("bad conversation id");
  const std::int64_t account = TOVREL_TRY(parse_i64(text.substr(0, colon)));
  return ConvRef{account, std::string(text.substr(colon + 1))};
}

std::string make_conv_id(std::int64_t account, std::string_view thread_id) {
  std::string out = std::to_string(account);
  out += ':';
  out += thread_id;
  return out;
}

}  // namespace tovrel::convs
