#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

#include "db/handle.h"
#include "lib/error.h"

namespace tovrel::commands {

// The account's user folders (convs/folder_list.h), read while holding the reader connection.
Result<nlohmann::ordered_json> get_folders(db::DbHandle& reader, std::int64_t account);

}  // namespace tovrel::commands
