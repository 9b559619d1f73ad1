/*
 * Queries the message store and hands the results on row by row to a callback, or as a single
 * string. The row readers stop at the first failed step or mistyped column, after the callback has
 * seen the earlier rows. The string look-ups report no error and answer "" instead.
 */
#include "db/contacts.h"

#include <sqlite3.h>

#include "db/column_reader.h"
#include "lib/utf8.h"

namespace tovrel::db {

Result<void> for_each_sent_row(Connection& conn, const std::function<void(const SentRow&)>& each) {
  // AND binds tighter than OR, so a row of role 'sent' counts whatever its sender. A message
  // without a Message-ID is grouped by its own row id, or an account's would all collapse into
  // one.
  auto st =
      TOVREL_TRY(conn.cached("SELECT to_json, cc_json, date FROM messages WHERE id IN ("
                             "SELECT MAX(id) FROM messages WHERE role='sent' OR role<>'junk' AND lower(from_email) IN "
                             "(SELECT lower(email) FROM accounts) "
                             "GROUP BY account_id, CASE WHEN message_id='' THEN 'id:' || id ELSE message_id END)"));
  while (TOVREL_TRY(st->step())) {
    const ColumnReader row(*st);
    each(SentRow{TOVREL_TRY(row.text(0)), TOVREL_TRY(row.text(1)), TOVREL_TRY(row.integer(2))});
  }
  return {};
}

Result<void> for_each_sender(Connection& conn, std::int64_t now, const std::function<void(const SenderRow&)>& each) {
  // Beside MAX(date), SQLite takes the bare id from the newest row. Messages 3 and 40 days old
  // weigh 0.95 + 0.35 + 2*0.001 = 1.302.
  auto st = TOVREL_TRY(conn.cached(
      "SELECT g.e, m.from_name, g.w FROM ("
      "SELECT lower(from_email) AS e, id, MAX(date),"
      "SUM(CASE WHEN date>?1-7*86400 THEN 0.95 WHEN date>?1-30*86400 THEN 0.7 WHEN date>?1-90*86400 THEN 0.35 "
      "WHEN date>?1-180*86400 THEN 0.1 WHEN date>?1-365*86400 THEN 0.02 ELSE 0 END) + COUNT(*)*0.001 AS w "
      "FROM messages WHERE role NOT IN ('junk','trash','sent') AND from_email<>'' GROUP BY lower(from_email)"
      ") g JOIN messages m ON m.id=g.id"));
  st->bind(1, now);
  while (TOVREL_TRY(st->step())) {
    const ColumnReader row(*st);
    const int type = st->column_type(2);
    // SQLite would silently convert a text or NULL to a number, so the type is checked first.
    if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) return fail("column 2 (w) has the wrong type");
    each(SenderRow{TOVREL_TRY(row.text(0)), TOVREL_TRY(row.text(1)), st->column_double(2)});
  }
  return {};
}

std::string newest_sender_name(Connection& conn, std::string_view email) {
  // Only the column is lower-cased here, so `email` must come in lower case to match.
  auto st = conn.cached(
      "SELECT from_name FROM messages WHERE lower(from_email)=?1 AND from_name<>'' ORDER BY date DESC LIMIT 1");
  if (!st) return {};
  (*st)->bind(1, email);
  auto row = (*st)->step();
  if (!row || !*row) return {};
  return (*st)->column_text(0);
}

std::string main_database_file(Connection& conn) {
  const char* name = sqlite3_db_filename(conn.raw(), "main");
  if (name == nullptr || *name == '\0' || !utf8::is_valid(name)) return {};
  return name;
}

}  // namespace tovrel::db
