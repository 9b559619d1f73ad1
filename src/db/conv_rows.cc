/*
 * Reads the rows for one conversation or for the accounts into vectors. No match gives an empty
 * vector, while a failed step or column gives an error and drops the rows already read.
 */
#include "db/conv_rows.h"

#include "db/column_reader.h"

namespace tovrel::db {

Result<std::vector<MessageHead>> load_message_heads(Connection& conn, std::int64_t account,
                                                    std::string_view thread_id) {
  // The row id breaks ties in date, so the order is fixed: of two copies with the same date, ids 7
  // and 9, the second comes first.
  auto st =
      TOVREL_TRY(conn.cached("SELECT from_name, from_email, subject, snippet, to_json, cc_json FROM messages\n"
                             "  WHERE account_id=?1 AND thread_id=?2 ORDER BY date DESC, id DESC"));
  st->bind(1, account).bind(2, thread_id);
  std::vector<MessageHead> out;
  while (TOVREL_TRY(st->step())) {
    ColumnReader r(*st);
    // Filled by position, and all six fields are strings, so a change in column order would
    // compile and mix them up.
    out.push_back({TOVREL_TRY(r.text(0)), TOVREL_TRY(r.text(1)), TOVREL_TRY(r.text(2)), TOVREL_TRY(r.text(3)),
                   TOVREL_TRY(r.text(4)), TOVREL_TRY(r.text(5))});
  }
  return out;
}

Result<std::vector<AccountAddresses>> load_account_addresses(Connection& conn) {
  auto st = TOVREL_TRY(conn.cached("SELECT email, aliases FROM accounts"));
  std::vector<AccountAddresses> out;
  while (TOVREL_TRY(st->step())) {
    ColumnReader r(*st);
    out.push_back({TOVREL_TRY(r.text(0)), TOVREL_TRY(r.text(1))});
  }
  return out;
}

Result<std::vector<std::string>> load_label_folders(Connection& conn, std::int64_t account,
                                                    std::string_view thread_id) {
  // DISTINCT because several messages of a conversation may lie in one folder.
  auto st = TOVREL_TRY(conn.cached(
      "SELECT DISTINCT folder FROM messages WHERE account_id=?1 AND thread_id=?2 AND role='other' ORDER BY folder"));
  st->bind(1, account).bind(2, thread_id);
  std::vector<std::string> out;
  while (TOVREL_TRY(st->step())) out.push_back(TOVREL_TRY(ColumnReader(*st).text(0)));
  return out;
}

}  // namespace tovrel::db
