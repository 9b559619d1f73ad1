// Per-folder counts for the folder list.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "db/connection.h"

namespace tovrel::db {

// For each folder of the account: how many distinct conversations have an unseen message
// stored in it under the role `other`. Folders without one are absent.
Result<std::map<std::string, std::int64_t>> count_unread_label_conversations(Connection& conn, std::int64_t account);

}  // namespace tovrel::db
