// Completing messages stored only in part: each is downloaded whole, parsed, and its stored
// bodies, attachment list, snippet and search row replaced (db::save_completed_message).
#pragma once

#include <cstdint>
#include <vector>

#include "db/handle.h"
#include "lib/error.h"

namespace tovrel::fetch {

// Completes the messages of `ids` that are partial and carry a UID (others are skipped
// silently; an id given twice is done twice), one connection per account, accounts in
// ascending id. Answers how many were completed. A message that does not parse is skipped and
// stays partial. A fetch or store error ends the call with that error; messages completed
// before it stay completed. No event is sent: the page reloads the conversation itself.
Result<std::int64_t> complete_messages(db::DbHandle& writer, const std::vector<std::int64_t>& ids);

}  // namespace tovrel::fetch
