#include "db/ops.h"

namespace tovrel::db {

Result<std::int64_t> count_pending_ops(Connection& conn) {
  auto st = TOVREL_TRY(conn.cached("SELECT COUNT(*) FROM ops WHERE done=0"));
  if (!TOVREL_TRY(st->step())) return 0;
  return st->column_int(0);
}

Result<std::optional<std::int64_t>> next_op_due(Connection& conn, std::int64_t account) {
  auto st = TOVREL_TRY(conn.cached("SELECT MIN(run_at) FROM ops WHERE account_id=?1 AND done=0"));
  st->bind(1, account);
  if (!TOVREL_TRY(st->step()) || st->column_is_null(0)) return std::nullopt;
  return st->column_int(0);
}

}  // namespace tovrel::db
