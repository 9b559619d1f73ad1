#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "db/handle.h"
#include "lib/error.h"

namespace tovrel::commands {

// The conversation list of a view (convs/conv_list.h), read while holding the reader
// connection; `limit` none means 100.
Result<nlohmann::ordered_json> list_conversations(db::DbHandle& reader, std::string_view view,
                                                  std::optional<std::int64_t> account, std::string_view query,
                                                  std::optional<std::uint64_t> limit);

}  // namespace tovrel::commands
