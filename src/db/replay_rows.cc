/*
 * Lets replay order operations that depend on each other and bring local message rows in line with
 * the server. pending_op_naming finds older operations on the same rows, and defer_op can then
 * push the dependent one back. load_row_place tells where a copy lies now, and adopt_moved_row or
 * delete_rows_with_uids settles the copies after a move. pending_move_uids reads the queue from
 * the other side, for a sync of the source folder.
 */
#include "db/replay_rows.h"

#include <fmt/format.h>

#include <charconv>

#include "db/folders.h"

namespace tovrel::db {

// Comparing ids keeps an operation from waiting for itself or for a later one, so two operations
// cannot wait for each other. With rows 5 and 9 named by older operations due at 100 and 250, the
// answer is 250; an empty `rows` gives none.
Result<std::optional<std::int64_t>> pending_op_naming(Connection& conn, std::int64_t account, std::int64_t op_id,
                                                      const std::vector<std::int64_t>& rows) {
  std::optional<std::int64_t> latest;
  auto st =
      TOVREL_TRY(conn.cached("SELECT MAX(run_at) FROM ops WHERE account_id=?1 AND done=0 AND id<?2 AND data LIKE ?3"));
  for (std::int64_t row : rows) {
    st->bind(1, account).bind(2, op_id).bind(3, fmt::format("%\"id\":{},%", row));
    // MAX yields a row holding NULL when nothing matches, so the null test is what decides.
    const bool found = TOVREL_TRY(st->step()) && !st->column_is_null(0);
    const std::int64_t run_at = found ? st->column_int(0) : 0;
    // The value is copied out before this reset, which the statement needs before it can take the
    // next row's bindings.
    st->reset();
    if (found && (!latest || run_at > *latest)) latest = run_at;
  }
  return latest;
}

// Leaves `attempts` alone, unlike reschedule_op, because waiting for another operation is not a
// failure. An operation already done keeps its time.
Result<void> defer_op(Connection& conn, std::int64_t id, std::int64_t run_at) {
  auto st = TOVREL_TRY(conn.cached("UPDATE ops SET run_at=?2 WHERE id=?1 AND done=0"));
  return st->bind(1, id).bind(2, run_at).run();
}

Result<std::optional<RowPlace>> load_row_place(Connection& conn, std::int64_t id) {
  auto st = TOVREL_TRY(conn.cached("SELECT folder, uid, message_id FROM messages WHERE id=?1"));
  st->bind(1, id);
  if (!TOVREL_TRY(st->step())) return std::optional<RowPlace>();
  RowPlace place{st->column_text(0), std::nullopt, st->column_text(2)};
  // A NULL uid stays an empty optional, so a copy whose server UID is not known yet is not
  // mistaken for one with UID 0.
  if (!st->column_is_null(1)) place.uid = static_cast<std::uint32_t>(st->column_int(1));
  return std::optional<RowPlace>(std::move(place));
}

// The conditions sit inside the UPDATE, so checking and writing are one step. NOT EXISTS comes
// before the unique index on account, folder and uid: a UID already taken gives false instead of a
// constraint error.
Result<bool> adopt_moved_row(Connection& conn, std::int64_t id, std::string_view folder, std::uint32_t uid) {
  auto st = TOVREL_TRY(conn.cached(
      "UPDATE messages SET uid=?3 WHERE id=?1 AND folder=?2 AND uid IS NULL AND NOT EXISTS(\n"
      "           SELECT 1 FROM messages x WHERE x.account_id=messages.account_id AND x.folder=?2 AND x.uid=?3)"));
  TOVREL_TRY(st->bind(1, id).bind(2, folder).bind(3, static_cast<std::int64_t>(uid)).run());
  return conn.changes() > 0;
}

Result<void> delete_rows_with_uids(Connection& conn, std::int64_t account, std::string_view folder,
                                   const std::vector<std::uint32_t>& uids) {
  // Ids are gathered first and deleted after the block has ended, so the SELECT is not being
  // stepped while rows of the same table go away. A failing delete leaves the earlier ones in
  // place unless the caller's transaction rolls back.
  std::vector<std::int64_t> ids;
  {
    auto st = TOVREL_TRY(conn.cached("SELECT id FROM messages WHERE account_id=?1 AND folder=?2 AND uid=?3"));
    for (std::uint32_t uid : uids) {
      st->bind(1, account).bind(2, folder).bind(3, static_cast<std::int64_t>(uid));
      while (TOVREL_TRY(st->step())) ids.push_back(st->column_int(0));
      st->reset();
    }
  }
  for (std::int64_t id : ids) TOVREL_TRY(delete_message(conn, id));
  return {};
}

Result<std::set<std::uint32_t>> pending_move_uids(Connection& conn, std::int64_t account, std::string_view folder) {
  auto st =
      TOVREL_TRY(conn.cached("SELECT uids FROM ops WHERE account_id=?1 AND folder=?2 AND done=0 AND kind='move'"));
  st->bind(1, account).bind(2, folder);
  std::set<std::uint32_t> out;
  while (TOVREL_TRY(st->step())) {
    const std::string uids = st->column_text(0);
    // The actions write single UIDs joined by ","; a range or anything else is passed over.
    for (std::size_t at = 0; at < uids.size();) {
      std::size_t end = uids.find(',', at);
      if (end == std::string::npos) end = uids.size();
      std::uint32_t uid = 0;
      // A piece counts only if the number fills it completely. From "12,15:18,0,20" come 12 and
      // 20: 15:18 stops at the colon and 0 is no valid UID. Empty pieces and numbers above 32 bits
      // are dropped too.
      const auto [p, ec] = std::from_chars(uids.data() + at, uids.data() + end, uid);
      if (ec == std::errc{} && p == uids.data() + end && uid != 0) out.insert(uid);
      at = end + 1;
    }
  }
  return out;
}

}  // namespace tovrel::db
