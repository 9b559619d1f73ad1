// The outbox table as its readers see it: one row per message waiting to be sent, its draft
// still as stored text. The parsed record is drafts/outbox.h.
//
//   id INTEGER PRIMARY KEY, account_id INTEGER NOT NULL, draft TEXT NOT NULL (Draft JSON, id 0),
//   send_at INTEGER NOT NULL (Unix s), attempts INTEGER NOT NULL DEFAULT 0 (failed deliveries),
//   last_error TEXT NOT NULL DEFAULT '', sending INTEGER NOT NULL DEFAULT 0 (held by the sender)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

// A new row, not claimed, without attempts; answers its id.
Result<std::int64_t> insert_outbox(Connection& conn, std::int64_t account_id, std::string_view draft,
                                   std::int64_t send_at);
// The draft text of a row that no sender holds; none when there is no such row.
Result<std::optional<std::string>> unclaimed_outbox_draft(Connection& conn, std::int64_t id);
Result<void> delete_outbox(Connection& conn, std::int64_t id);
// The account of a row a sender holds; none when no such row is held.
Result<std::optional<std::int64_t>> claimed_outbox_account(Connection& conn, std::int64_t id);
// Deletes the row only while a sender holds it; true when it did.
Result<bool> delete_claimed_outbox(Connection& conn, std::int64_t id);
// Moves a row that no sender holds to `send_at`; a held or missing row is left alone.
Result<void> reschedule_unclaimed_outbox(Connection& conn, std::int64_t id, std::int64_t send_at);

struct DueOutboxRow {
  std::int64_t id = 0;
  std::string draft;
  std::int64_t attempts = 0;
};
// Rows due at `now`, in id order; rows whose columns do not read are left out.
Result<std::vector<DueOutboxRow>> due_outbox_rows(Connection& conn, std::int64_t now);
// Every row's (id, send_at), for the sender's next wake-up.
Result<std::vector<std::pair<std::int64_t, std::int64_t>>> outbox_send_times(Connection& conn);
// The sender's claim: true when this call set `sending` on the unclaimed row.
Result<bool> claim_outbox(Connection& conn, std::int64_t id);
// A failed delivery: releases the claim, counts the attempt and keeps the failure's text.
Result<void> record_outbox_failure(Connection& conn, std::int64_t id, std::int64_t attempts,
                                   std::string_view last_error, std::int64_t send_at);

}  // namespace tovrel::db
