#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "db/handle.h"
#include "lib/error.h"
#include "lib/json_writer.h"

namespace tovrel::commands {

// The conversation list of a view (convs/conv_list.h), read while holding the reader
// connection; `limit` none means 100.
// Answered as its JSON text (json_shapes.h), written without a tree.
Result<JsonText> list_conversations(db::DbHandle& reader, std::string_view view, std::optional<std::int64_t> account,
                                    std::string_view query, std::optional<std::uint64_t> limit);

}  // namespace tovrel::commands
