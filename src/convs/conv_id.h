// Conversation ids: the account id in decimal, ':' and the thread id exactly as stored (which
// may hold further colons). List rows of drafts ("d:7") and outbox entries ("o:3") are no
// conversation ids and are refused.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lib/error.h"

namespace tovrel::convs {

struct ConvRef {
  std::int64_t account = 0;
  std::string thread_id;

  bool operator==(const ConvRef&) const = default;
};

// Splits at the first ':'. No colon: "bad conversation id"; an account part that is no
// signed 64-bit decimal fails with the integer reader's text (parse_i64).
Result<ConvRef> parse_conv_id(std::string_view text);

// "{account}:{thread id}".
std::string make_conv_id(std::int64_t account, std::string_view thread_id);

// A signed decimal 64-bit integer with one optional leading '+' or '-' and nothing else.
// Failures: "cannot parse integer from empty string", "invalid digit found in string" (also
// for a lone sign), "number too large to fit in target type", "number too small to fit in
// target type".
Result<std::int64_t> parse_i64(std::string_view text);

}  // namespace tovrel::convs
