#pragma once

#include <cstdint>

#include "db/handle.h"
#include "lib/error.h"
#include "lib/json_writer.h"

namespace tovrel::commands {

// The account's user folders (convs/folder_list.h), read while holding the reader connection.
// Answered as its JSON text (json_shapes.h), written without a tree.
Result<JsonText> get_folders(db::DbHandle& reader, std::int64_t account);

}  // namespace tovrel::commands
