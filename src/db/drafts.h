// The drafts table as the read side sees it: the stored JSON text of each draft. The record
// itself and its JSON reader are drafts/draft.h; storing and deleting drafts belong to the
// draft commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/connection.h"

namespace tovrel::db {

// The `data` text of every draft (of one account when given), most recently updated first. A
// row whose data is not text is skipped; a failure of the statement (also while stepping
// through the rows) is the error, never a list cut short.
Result<std::vector<std::string>> load_draft_texts(Connection& conn, std::optional<std::int64_t> account);

}  // namespace tovrel::db
