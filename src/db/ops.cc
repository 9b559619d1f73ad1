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

namespace tovrel::db {

Result<std::int64_t> queue_op(Connection& conn, const NewOp& op, std::int64_t now) {
  auto st = TOVREL_TRY(conn.cached(
      "INSERT INTO ops(account_id,batch,kind,folder,target,uids,data,run_at,created) "
      "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9)"));
  st->bind(1, op.account).bind(2, op.batch).bind(3, op.kind).bind(4, op.folder).bind(5, op.target);
  st->bind(6, op.uids).bind(7, op.data).bind(8, op.run_at).bind(9, now);
  TOVREL_TRY(st->run());
  return conn.last_insert_rowid();
}

std::string draft_op_data(std::int64_t draft_id) { return "{\"draft\":" + std::to_string(draft_id) + "}"; }

Result<std::int64_t> drop_pending_draft_ops(Connection& conn, std::string_view data) {
  auto st = TOVREL_TRY(conn.cached("DELETE FROM ops WHERE done=0 AND kind='draft' AND data=?1"));
  st->bind(1, data);
  TOVREL_TRY(st->run());
  return conn.changes();
}

Result<bool> has_pending_draft_op(Connection& conn, std::string_view data) {
  auto st = TOVREL_TRY(conn.cached("SELECT EXISTS(SELECT 1 FROM ops WHERE done=0 AND kind='draft' AND data=?1)"));
  st->bind(1, data);
  if (!TOVREL_TRY(st->step())) return false;
  return st->column_int(0) != 0;
}

}  // namespace tovrel::db
