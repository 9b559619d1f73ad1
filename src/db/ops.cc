/*
 * Keeps queued mail operations as rows of `ops` and moves them through their life. queue_op
 * inserts a row that starts with done=0, load_due_ops hands out what is due, and then
 * mark_op_done, reschedule_op or delete_op settles it by id. The batch text ties rows together so
 * that load_batch_ops can read them back as a group, finished ones included. A failed statement
 * ends the function through TOVREL_TRY and its error goes to the caller.
 */
#include "db/ops.h"

#include <fmt/format.h>
#include <openssl/rand.h>

#include <random>

#include "lib/clock.h"

namespace tovrel::db {

Result<std::int64_t> count_pending_ops(Connection& conn) {
  auto st = TOVREL_TRY(conn.cached("SELECT COUNT(*) FROM ops WHERE done=0"));
  // COUNT without GROUP BY yields a row even for an empty table, so a count of 0 normally comes
  // from the column and not from this early return.
  if (!TOVREL_TRY(st->step())) return 0;
  return st->column_int(0);
}

Result<std::optional<std::int64_t>> next_op_due(Connection& conn, std::int64_t account) {
  auto st = TOVREL_TRY(conn.cached("SELECT MIN(run_at) FROM ops WHERE account_id=?1 AND done=0"));
  st->bind(1, account);
  // MIN over no matching rows still yields one row, holding NULL. Without the null test an account
  // with nothing pending could not be told from one whose operation is due at time 0.
  if (!TOVREL_TRY(st->step()) || st->column_is_null(0)) return std::nullopt;
  return st->column_int(0);
}

// attempts and done are not in the column list, so they start at the table's default of 0 and the
// row is pending at once. The id must be read before another insert on the same connection
// replaces it.
Result<std::int64_t> queue_op(Connection& conn, std::int64_t account_id, std::string_view batch, std::string_view kind,
                              std::string_view folder, std::string_view target, std::string_view uids,
                              std::string_view data, std::int64_t run_at) {
  auto st =
      TOVREL_TRY(conn.cached("INSERT INTO ops(account_id,batch,kind,folder,target,uids,data,run_at,created) "
                             "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9)"));
  TOVREL_TRY(st->bind(1, account_id)
                 .bind(2, batch)
                 .bind(3, kind)
                 .bind(4, folder)
                 .bind(5, target)
                 .bind(6, uids)
                 .bind(7, data)
                 .bind(8, run_at)
                 .bind(9, unix_time_now())
                 .run());
  return conn.last_insert_rowid();
}

// Reads by position: columns 0 to 7 fill id to data and column 8 fills attempts. A change to Op or
// kOpColumns has to be made here in the same order.
Op read_op_row(const Statement& row) {
  return Op{row.column_int(0),  row.column_int(1),  row.column_text(2), row.column_text(3), row.column_text(4),
            row.column_text(5), row.column_text(6), row.column_text(7), row.column_int(8)};
}

// Pruning covers all accounts and goes by creation time, not by when the row was finished. At time
// 10000 it deletes done rows created before 6400, so an operation that waited longer than an hour
// disappears in the same call that marks it, and load_batch_ops no longer returns it.
Result<void> mark_op_done(Connection& conn, std::int64_t id) {
  auto done = TOVREL_TRY(conn.cached("UPDATE ops SET done=1 WHERE id=?1"));
  TOVREL_TRY(done->bind(1, id).run());
  auto prune = TOVREL_TRY(conn.cached("DELETE FROM ops WHERE done=1 AND created<?1"));
  return prune->bind(1, unix_time_now() - 3600).run();
}

Result<void> delete_op(Connection& conn, std::int64_t id) {
  auto st = TOVREL_TRY(conn.cached("DELETE FROM ops WHERE id=?1"));
  return st->bind(1, id).run();
}

// Id order replays operations in the order they were queued, even when a later one has an earlier
// run_at.
Result<std::vector<Op>> load_due_ops(Connection& conn, std::int64_t account, std::int64_t now) {
  auto st = TOVREL_TRY(conn.cached(
      fmt::format("SELECT {} FROM ops WHERE account_id=?1 AND done=0 AND run_at<=?2 ORDER BY id", kOpColumns)));
  st->bind(1, account).bind(2, now);
  std::vector<Op> out;
  while (TOVREL_TRY(st->step())) out.push_back(read_op_row(*st));
  return out;
}

// The increment happens in SQL, so the caller needs no current count. Use defer_op to move the
// time without counting an attempt.
Result<void> reschedule_op(Connection& conn, std::int64_t id, std::int64_t run_at) {
  auto st = TOVREL_TRY(conn.cached("UPDATE ops SET attempts=attempts+1, run_at=?2 WHERE id=?1"));
  return st->bind(1, id).bind(2, run_at).run();
}

Result<void> delete_pending_undrafts(Connection& conn, std::int64_t account, std::string_view mid) {
  auto st = TOVREL_TRY(conn.cached("DELETE FROM ops WHERE account_id=?1 AND done=0 AND kind='undraft' AND target=?2"));
  return st->bind(1, account).bind(2, mid).run();
}

Result<std::vector<BatchOp>> load_batch_ops(Connection& conn, std::string_view batch) {
  // `done` follows the nine shared columns, which puts it at index 9 below; a tenth column in
  // kOpColumns would shift it.
  auto st = TOVREL_TRY(conn.cached(fmt::format("SELECT {},done FROM ops WHERE batch=?1 ORDER BY id DESC", kOpColumns)));
  st->bind(1, batch);
  std::vector<BatchOp> out;
  while (TOVREL_TRY(st->step())) out.push_back(BatchOp{read_op_row(*st), st->column_int(9) != 0});
  return out;
}

// The comma in the pattern closes the number: row 5 gives %"id":5,% which matches "id":5, but not
// "id":55,. The text in `data` must therefore have no blank after the colon and a further member
// after the id.
Result<void> delete_pending_label_ops(Connection& conn, std::int64_t account, std::int64_t row_id) {
  auto st = TOVREL_TRY(conn.cached("DELETE FROM ops WHERE account_id=?1 AND done=0 AND kind='label' AND data LIKE ?2"));
  return st->bind(1, account).bind(2, fmt::format("%\"id\":{},%", row_id)).run();
}

// Zero padding keeps the random part at eight digits: seconds 1700000000 and random 255 give
// b1700000000000000ff.
std::string make_batch_id(std::int64_t seconds, std::uint32_t random) {
  return fmt::format("b{}{:08x}", seconds, random);
}

std::string new_batch_id() {
  std::uint32_t r = 0;
  // RAND_bytes reports success with exactly 1; 0 and negative results both mean that `r` cannot be
  // relied on.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(&r), sizeof r) != 1) {
    // The system's random device stands in when OpenSSL's generator fails.
    r = std::random_device{}();
  }
  return make_batch_id(unix_time_now(), r);
}

}  // namespace tovrel::db

namespace tovrel::db {

// For draft 42 this gives {"draft":42}. The two functions below compare it with SQL equality, so a
// blank or another member would stop them from finding the row.
std::string draft_op_data(std::int64_t draft_id) { return "{\"draft\":" + std::to_string(draft_id) + "}"; }

Result<std::int64_t> drop_pending_draft_ops(Connection& conn, std::string_view data) {
  auto st = TOVREL_TRY(conn.cached("DELETE FROM ops WHERE done=0 AND kind='draft' AND data=?1"));
  st->bind(1, data);
  TOVREL_TRY(st->run());
  // changes() reports on the latest completed write, so nothing may write on this connection
  // between run() and here.
  return conn.changes();
}

// EXISTS yields a single row holding 0 or 1, so the answer lies in the column value and not in
// whether a row came back.
Result<bool> has_pending_draft_op(Connection& conn, std::string_view data) {
  auto st = TOVREL_TRY(conn.cached("SELECT EXISTS(SELECT 1 FROM ops WHERE done=0 AND kind='draft' AND data=?1)"));
  st->bind(1, data);
  if (!TOVREL_TRY(st->step())) return false;
  return st->column_int(0) != 0;
}

}  // namespace tovrel::db
