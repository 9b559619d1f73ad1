// Lenient readers of the JSON lists the store keeps per message: to_json and cc_json (lists
// of Addr) and attachments (list of AttMeta). Neither ever fails: text that is not such a
// list, or a list with one element that breaks the rules, reads as an empty list.
#pragma once

#include <string_view>
#include <vector>

#include "lib/parsed_message.h"

namespace tovrel::convs {

// A JSON array whose elements are each {"name": text, "email": text} (other keys ignored) or
// ["name", "email"].
std::vector<Addr> parse_addr_list(std::string_view json_text);

// A JSON array whose elements are each {"index", "name", "size", "mime"} (other keys
// ignored) or an array of those four values in that order; index and size non-negative
// integers, name and mime texts.
std::vector<AttMeta> parse_att_meta(std::string_view json_text);

}  // namespace tovrel::convs
