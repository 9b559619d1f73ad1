// The JSON form of an Account: an object with 23 camelCase keys in record order. The reader
// is strict: wrong types, null texts, fractional or out-of-range numbers and duplicate keys
// are refused with a text naming the problem; missing keys take empty/zero/false defaults.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "db/accounts.h"
#include "lib/error.h"

namespace tovrel::db {

nlohmann::ordered_json account_to_json(const Account& a);

// Reads an object (keys matched exactly; unknown keys skipped) or an array of at most 23
// fields in record order.
Result<Account> account_from_json(const nlohmann::json& value);

// The same over JSON text, where a key repeated within one object is also refused.
Result<Account> account_from_json_text(std::string_view text);

}  // namespace tovrel::db
