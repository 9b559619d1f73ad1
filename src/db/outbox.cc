#include "db/outbox.h"

#include "db/column_reader.h"

namespace tovrel::db {
namespace {

Result<OutboxRow> read_row(const Statement& st) {
  ColumnReader r(st);
  OutboxRow row;
  row.id = TOVREL_TRY(r.integer(0));
  row.draft = TOVREL_TRY(r.text(1));
  row.send_at = TOVREL_TRY(r.integer(2));
  row.attempts = TOVREL_TRY(r.integer(3));
  row.last_error = TOVREL_TRY(r.text(4));
  return row;
}

}  // namespace

Result<std::vector<OutboxRow>> load_outbox_rows(Connection& conn) {
  auto st = TOVREL_TRY(conn.cached("SELECT id, draft, send_at, attempts, last_error FROM outbox ORDER BY id DESC"));
  std::vector<OutboxRow> out;
  while (TOVREL_TRY(st->step())) {
    if (auto row = read_row(*st)) out.push_back(std::move(*row));
  }
  return out;
}

Result<std::int64_t> count_outbox(Connection& conn) {
  auto st = TOVREL_TRY(conn.cached("SELECT COUNT(*) FROM outbox"));
  if (!TOVREL_TRY(st->step())) return 0;
  return st->column_int(0);
}

Result<void> release_outbox_claims(Connection& conn) {
  auto st = TOVREL_TRY(conn.cached("UPDATE outbox SET sending=0"));
  return st->run();
}

}  // namespace tovrel::db
