#pragma once

#include <cstdint>
#include <optional>

#include "db/handle.h"
#include "lib/error.h"
#include "lib/json_writer.h"

namespace tovrel::commands {

// The sidebar's counts (convs/view_counts.h), read while holding the reader connection.
// Answered as its JSON text (json_shapes.h), written without a tree.
Result<JsonText> get_counts(db::DbHandle& reader, std::optional<std::int64_t> account);

}  // namespace tovrel::commands
