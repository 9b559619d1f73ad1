/*
 * Counts unread conversations per label folder with one grouped query, keyed by folder name.
 */
#include "db/folder_counts.h"

#include "db/column_reader.h"

namespace tovrel::db {

Result<std::map<std::string, std::int64_t>> count_unread_label_conversations(Connection& conn, std::int64_t account) {
  // Three unseen messages of one thread in a folder count once; a thread unseen in two folders
  // counts in both.
  auto st = TOVREL_TRY(conn.cached(
      "SELECT folder, COUNT(DISTINCT thread_id) FROM messages WHERE account_id=?1 AND role='other' AND seen=0 "
      "GROUP BY folder"));
  st->bind(1, account);
  std::map<std::string, std::int64_t> out;
  while (TOVREL_TRY(st->step())) {
    ColumnReader r(*st);
    std::string folder = TOVREL_TRY(r.text(0));
    out[std::move(folder)] = TOVREL_TRY(r.integer(1));
  }
  return out;
}

}  // namespace tovrel::db
