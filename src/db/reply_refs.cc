/*
 * Looks up, within one account, the stored message that a reply continues from and the thread that
 * a Message-ID belongs to.
 */
#include "db/reply_refs.h"

namespace tovrel::db {

Result<std::optional<ThreadTip>> load_thread_tip(Connection& conn, std::int64_t account, std::string_view thread) {
  auto st = TOVREL_TRY(conn.cached(
      "SELECT message_id, refs FROM messages WHERE account_id=?1 AND thread_id=?2 ORDER BY date DESC LIMIT 1"));
  st->bind(1, account).bind(2, thread);
  // The test applies to the newest row alone; there is no fallback to an older message of the
  // thread.
  if (!TOVREL_TRY(st->step()) || st->column_is_null(0)) return std::nullopt;
  return ThreadTip{st->column_text(0), st->column_is_null(1) ? std::string() : st->column_text(1)};
}

// Copies of a message in several folders share a Message-ID; LIMIT 1 without an order takes
// whichever one SQLite finds first.
Result<std::optional<std::string>> thread_of_message_id(Connection& conn, std::int64_t account, std::string_view mid) {
  auto st = TOVREL_TRY(conn.cached("SELECT thread_id FROM messages WHERE account_id=?1 AND message_id=?2 LIMIT 1"));
  st->bind(1, account).bind(2, mid);
  if (!TOVREL_TRY(st->step()) || st->column_is_null(0)) return std::nullopt;
  return st->column_text(0);
}

}  // namespace tovrel::db
