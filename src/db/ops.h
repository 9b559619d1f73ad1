// The operations queue: the user's changes waiting to be carried to the server. Writers run
// these on the writer connection under lock_db, inside their own transaction when a row
// belongs with a local change; nothing here begins or commits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"

namespace tovrel::db {

// One `ops` row as replay and undo read it.
struct Op {
  std::int64_t id = 0;
  std::int64_t account_id = 0;
  std::string batch;
  std::string kind;
  std::string folder;
  std::string target;
  std::string uids;
  std::string data;
  std::int64_t attempts = 0;

  bool operator==(const Op&) const = default;
};

// The nine columns of Op in record order; every SELECT that reads Op rows uses this list.
inline constexpr std::string_view kOpColumns = "id,account_id,batch,kind,folder,target,uids,data,attempts";

// How many operations of all accounts are not done yet.
Result<std::int64_t> count_pending_ops(Connection& conn);

// When the account's earliest pending operation falls due (unix seconds); none when it has none.
Result<std::optional<std::int64_t>> next_op_due(Connection& conn, std::int64_t account);

// Writes one row with `created` = now and answers its id. The kind is not checked.
Result<std::int64_t> queue_op(Connection& conn, std::int64_t account_id, std::string_view batch, std::string_view kind,
                              std::string_view folder, std::string_view target, std::string_view uids,
                              std::string_view data, std::int64_t run_at);

// Maps the first nine columns of a row (kOpColumns order) into an Op.
Op read_op_row(const Statement& row);

// Marks the row done, then deletes done rows created more than an hour ago.
Result<void> mark_op_done(Connection& conn, std::int64_t id);

// Deletes one row.
Result<void> delete_op(Connection& conn, std::int64_t id);

// The account's pending rows due at `now` (run_at <= now), in id order: what one replay runs.
Result<std::vector<Op>> load_due_ops(Connection& conn, std::int64_t account, std::int64_t now);
// After a failure: one more attempt counted, due again at `run_at`.
Result<void> reschedule_op(Connection& conn, std::int64_t id, std::int64_t run_at);
// Deletes the account's pending `undraft` rows for the Message-ID `mid`, once the copy they
// would remove is gone.
Result<void> delete_pending_undrafts(Connection& conn, std::int64_t account, std::string_view mid);

// An op row with its done flag, as undo reads a batch.
struct BatchOp {
  Op op;
  bool done = false;
};

// The rows of a batch, newest first.
Result<std::vector<BatchOp>> load_batch_ops(Connection& conn, std::string_view batch);

// Deletes the account's pending label rows whose data names row `row_id` ("id":N followed by
// a comma), which made a local copy that is going away.
Result<void> delete_pending_label_ops(Connection& conn, std::int64_t account, std::int64_t row_id);

// "b", the Unix seconds and a random 32-bit number as eight lower-case hex digits.
std::string new_batch_id();
// The same with a given time and random number (for the fixed-shape test).
std::string make_batch_id(std::int64_t seconds, std::uint32_t random);

// The data of a `draft` op: exactly {"draft":<id>}, no blanks; every writer and reader of
// draft ops compares it byte for byte.
std::string draft_op_data(std::int64_t draft_id);
// Removes the pending `draft` ops whose data is exactly `data`, on every account; answers how
// many went. Done ops stay.
Result<std::int64_t> drop_pending_draft_ops(Connection& conn, std::string_view data);
// Whether a `draft` op with exactly this data is still pending.
Result<bool> has_pending_draft_op(Connection& conn, std::string_view data);

}  // namespace tovrel::db
