// The outbox table as its readers see it: one row per message waiting to be sent, its draft
// still as stored text. The parsed record is drafts/outbox.h.
//
//   id INTEGER PRIMARY KEY, account_id INTEGER NOT NULL, draft TEXT NOT NULL (Draft JSON, id 0),
//   send_at INTEGER NOT NULL (Unix s), attempts INTEGER NOT NULL DEFAULT 0 (failed deliveries),
//   last_error TEXT NOT NULL DEFAULT '', sending INTEGER NOT NULL DEFAULT 0 (held by the sender)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/connection.h"

namespace tovrel::db {

struct OutboxRow {
  std::int64_t id = 0;
  std::string draft;  // the Draft JSON as stored
  std::int64_t send_at = 0;
  std::int64_t attempts = 0;
  std::string last_error;
};

// Every row, highest id first. A row whose columns do not have their types is left out; a
// failure of the statement is the error.
Result<std::vector<OutboxRow>> load_outbox_rows(Connection& conn);

// How many messages wait in the outbox.
Result<std::int64_t> count_outbox(Connection& conn);

// Releases every claim of a sender, so rows a sender did not finish can be sent again.
Result<void> release_outbox_claims(Connection& conn);

}  // namespace tovrel::db
