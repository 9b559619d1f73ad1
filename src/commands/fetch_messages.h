// The page's commands that download whole messages: completing partial ones and the HTML of
// one message with its inline pictures (fetch/complete.h, fetch/message_html.h).
#pragma once

#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/handle.h"
#include "lib/error.h"

namespace tovrel::commands {

// How many of `ids` were completed, as a JSON number.
Result<nlohmann::ordered_json> complete_messages(db::DbHandle& writer, const std::vector<std::int64_t>& ids);

// The HTML as a JSON text, or null when the message has no HTML part.
Result<nlohmann::ordered_json> message_html(db::DbHandle& writer, std::int64_t id);

}  // namespace tovrel::commands
