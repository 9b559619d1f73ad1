// The page's attachment commands (fetch/attachments.h).
#pragma once

#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "db/handle.h"
#include "lib/error.h"

namespace tovrel::commands {

// With `save`, the chosen file's name, or null when the dialog was cancelled; else null once
// the file was handed to its program.
Result<nlohmann::ordered_json> open_attachment(db::DbHandle& writer, std::int64_t msg_id, std::uint64_t index,
                                               bool save);

// [{path, name, size}, ...] of the conversation's newest message with attachments.
Result<nlohmann::ordered_json> forward_attachments(db::DbHandle& writer, std::string_view conv);

}  // namespace tovrel::commands
