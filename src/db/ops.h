// The operations queue: the user's changes waiting to be carried to the server.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/connection.h"

namespace tovrel::db {

// How many operations of all accounts are not done yet.
Result<std::int64_t> count_pending_ops(Connection& conn);

// When the account's earliest pending operation falls due (unix seconds); none when it has none.
Result<std::optional<std::int64_t>> next_op_due(Connection& conn, std::int64_t account);

// One row to write into `ops`; `created` is set to `now` by queue_op.
struct NewOp {
  std::int64_t account = 0;
  std::string batch;
  std::string kind;
  std::string folder;
  std::string target;
  std::string uids;
  std::string data = "{}";
  std::int64_t run_at = 0;
};
// Writes one pending row and answers its id.
Result<std::int64_t> queue_op(Connection& conn, const NewOp& op, std::int64_t now);

// The data of a `draft` op: exactly {"draft":<id>}, no blanks; every writer and reader of
// draft ops compares it byte for byte.
std::string draft_op_data(std::int64_t draft_id);
// Removes the pending `draft` ops whose data is exactly `data`, on every account; answers how
// many went. Done ops stay.
Result<std::int64_t> drop_pending_draft_ops(Connection& conn, std::string_view data);
// Whether a `draft` op with exactly this data is still pending.
Result<bool> has_pending_draft_op(Connection& conn, std::string_view data);

}  // namespace tovrel::db
