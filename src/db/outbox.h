// The outbox: messages waiting to be sent.
#pragma once

#include <cstdint>

#include "db/connection.h"

namespace tovrel::db {

// How many messages wait in the outbox.
Result<std::int64_t> count_outbox(Connection& conn);

// Releases every claim of a sender, so rows a sender did not finish can be sent again.
Result<void> release_outbox_claims(Connection& conn);

}  // namespace tovrel::db
