/*
 * Stores messages waiting to be sent and uses the `sending` flag to settle who may act on a row.
 * claim_outbox turns the flag from 0 to 1; delete_claimed_outbox then removes the held row, or
 * record_outbox_failure puts it back to 0 with a new send time. While the flag is 1,
 * unclaimed_outbox_draft and reschedule_unclaimed_outbox do not match the row, which keeps edits
 * away from a message in delivery. The flag lives in the table, so a claim outlasts the process
 * until release_outbox_claims clears it.
 */
#include "db/outbox.h"

#include "db/column_reader.h"

namespace tovrel::db {
namespace {

// Indexes follow the SELECT in load_outbox_rows. The first column that fails to read ends the
// function with its error, so no half-filled row gets out.
Result<OutboxRow> read_row(const Statement& st) {
  ColumnReader r(st);
  OutboxRow row;
  row.id = TOVREL_TRY(r.integer(0));
  row.draft = TOVREL_TRY(r.text(1));
  row.send_at = TOVREL_TRY(r.integer(2));
  row.attempts = TOVREL_TRY(r.integer(3));
  row.last_error = TOVREL_TRY(r.text(4));
  row.account_id = TOVREL_TRY(r.integer(5));
  return row;
}

}  // namespace

Result<std::vector<OutboxRow>> load_outbox_rows(Connection& conn) {
  auto st = TOVREL_TRY(
      conn.cached("SELECT id, draft, send_at, attempts, last_error, account_id FROM outbox ORDER BY id DESC"));
  std::vector<OutboxRow> out;
  while (TOVREL_TRY(st->step())) {
    // The error of an unreadable row is dropped here on purpose of the loop going on: one bad row
    // does not hide the others, while a failing step() still ends the whole load.
    if (auto row = read_row(*st)) out.push_back(std::move(*row));
  }
  return out;
}

// Counts rows that load_outbox_rows may leave out as unreadable, so the two can differ.
Result<std::int64_t> count_outbox(Connection& conn) {
  auto st = TOVREL_TRY(conn.cached("SELECT COUNT(*) FROM outbox"));
  if (!TOVREL_TRY(st->step())) return 0;
  return st->column_int(0);
}

// There is no condition on id, so this also takes the claim from a delivery still running, whose
// row could then be claimed a second time. It belongs at a point where no sender is at work.
Result<void> release_outbox_claims(Connection& conn) {
  auto st = TOVREL_TRY(conn.cached("UPDATE outbox SET sending=0"));
  return st->run();
}

Result<std::int64_t> insert_outbox(Connection& conn, std::int64_t account_id, std::string_view draft,
                                   std::int64_t send_at) {
  auto st = TOVREL_TRY(conn.cached("INSERT INTO outbox(account_id,draft,send_at) VALUES(?1,?2,?3)"));
  st->bind(1, account_id).bind(2, draft).bind(3, send_at);
  TOVREL_TRY(st->run());
  return conn.last_insert_rowid();
}

// None covers both a missing row and a held one. A draft column that does not read as text is an
// error instead.
Result<std::optional<std::string>> unclaimed_outbox_draft(Connection& conn, std::int64_t id) {
  auto st = TOVREL_TRY(conn.cached("SELECT draft FROM outbox WHERE id=?1 AND sending=0"));
  st->bind(1, id);
  if (!TOVREL_TRY(st->step())) return std::nullopt;
  return ColumnReader(*st).text(0);
}

// Ignores the claim, unlike delete_claimed_outbox, and succeeds even when no row has this id.
Result<void> delete_outbox(Connection& conn, std::int64_t id) {
  auto st = TOVREL_TRY(conn.cached("DELETE FROM outbox WHERE id=?1"));
  st->bind(1, id);
  return st->run();
}

Result<std::optional<std::int64_t>> claimed_outbox_account(Connection& conn, std::int64_t id) {
  auto st = TOVREL_TRY(conn.cached("SELECT account_id FROM outbox WHERE id=?1 AND sending=1"));
  st->bind(1, id);
  if (!TOVREL_TRY(st->step())) return std::nullopt;
  return ColumnReader(*st).integer(0);
}

// False means that the row was gone or its claim had been released in the meantime; nothing is
// deleted then.
Result<bool> delete_claimed_outbox(Connection& conn, std::int64_t id) {
  auto st = TOVREL_TRY(conn.cached("DELETE FROM outbox WHERE id=?1 AND sending=1"));
  st->bind(1, id);
  TOVREL_TRY(st->run());
  return conn.changes() == 1;
}

// An UPDATE that matches no row still succeeds, so the result does not tell whether the time was
// moved.
Result<void> reschedule_unclaimed_outbox(Connection& conn, std::int64_t id, std::int64_t send_at) {
  auto st = TOVREL_TRY(conn.cached("UPDATE outbox SET send_at=?2 WHERE id=?1 AND sending=0"));
  st->bind(1, id).bind(2, send_at);
  return st->run();
}

// Held rows are returned as well, since the query does not look at `sending`. A returned row is
// thus a candidate, and claim_outbox decides whether it may be sent.
Result<std::vector<DueOutboxRow>> due_outbox_rows(Connection& conn, std::int64_t now) {
  auto st = TOVREL_TRY(conn.cached("SELECT id,draft,attempts FROM outbox WHERE send_at<=?1 ORDER BY id"));
  st->bind(1, now);
  std::vector<DueOutboxRow> out;
  while (TOVREL_TRY(st->step())) {
    ColumnReader r(*st);
    auto id = r.integer(0);
    auto draft = r.text(1);
    auto attempts = r.integer(2);
    if (id && draft && attempts) out.push_back({*id, std::move(*draft), *attempts});
  }
  return out;
}

Result<std::vector<std::pair<std::int64_t, std::int64_t>>> outbox_send_times(Connection& conn) {
  auto st = TOVREL_TRY(conn.cached("SELECT id,send_at FROM outbox"));
  std::vector<std::pair<std::int64_t, std::int64_t>> out;
  while (TOVREL_TRY(st->step())) {
    ColumnReader r(*st);
    auto id = r.integer(0);
    auto at = r.integer(1);
    if (id && at) out.emplace_back(*id, *at);
  }
  return out;
}

// Test and set happen in one UPDATE, so two callers cannot both win: the first changes one row and
// gets true, the second matches none and gets false. Reading the flag first and writing it later
// would leave a gap between them.
Result<bool> claim_outbox(Connection& conn, std::int64_t id) {
  auto st = TOVREL_TRY(conn.cached("UPDATE outbox SET sending=1 WHERE id=?1 AND sending=0"));
  st->bind(1, id);
  TOVREL_TRY(st->run());
  return conn.changes() == 1;
}

// `attempts` is stored as given, not added to the old value: after a second failure the caller
// passes 2. All four columns change in one statement, so the row is not released with its old send
// time.
Result<void> record_outbox_failure(Connection& conn, std::int64_t id, std::int64_t attempts,
                                   std::string_view last_error, std::int64_t send_at) {
  auto st = TOVREL_TRY(conn.cached("UPDATE outbox SET sending=0, attempts=?2, last_error=?3, send_at=?4 WHERE id=?1"));
  st->bind(1, id).bind(2, attempts).bind(3, last_error).bind(4, send_at);
  return st->run();
}

}  // namespace tovrel::db
