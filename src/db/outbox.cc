#include "db/outbox.h"

namespace tovrel::db {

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
