/*
 * Reads and writes single rows of `drafts` through cached statements, plus one read of the drafts
 * folder name in `accounts`. A new draft takes two steps: the insert yields the id, then the text
 * is stored under it. The server columns are written by functions of their own, so saving text
 * leaves the record of the server copy as it was. An empty server_mid marks a draft without a
 * copy, and the queries for copies filter on it.
 */
#include "db/drafts.h"

#include "db/column_reader.h"

namespace tovrel::db {

Result<std::vector<std::string>> load_draft_texts(Connection& conn, std::optional<std::int64_t> account) {
  auto st =
      TOVREL_TRY(conn.cached("SELECT data FROM drafts WHERE (?1 IS NULL OR account_id=?1) ORDER BY updated DESC"));
  // A NULL parameter makes `?1 IS NULL` true for every row, so one cached statement serves both
  // the single account and all accounts.
  account ? st->bind(1, *account) : st->bind_null(1);
  std::vector<std::string> out;
  while (TOVREL_TRY(st->step())) {
    if (auto text = ColumnReader(*st).text(0)) out.push_back(std::move(*text));
  }
  return out;
}

Result<bool> update_draft_row(Connection& conn, std::int64_t id, std::int64_t account, std::string_view data,
                              std::int64_t updated) {
  auto st = TOVREL_TRY(conn.cached("UPDATE drafts SET account_id=?2, data=?3, updated=?4 WHERE id=?1"));
  st->bind(1, id).bind(2, account).bind(3, data).bind(4, updated);
  TOVREL_TRY(st->run());
  // SQLite counts a matched row as changed even when the new values equal the old ones, so false
  // means that no row has this id.
  return conn.changes() > 0;
}

Result<std::int64_t> insert_draft_row(Connection& conn, std::int64_t account, std::int64_t updated) {
  // The '{}' satisfies the NOT NULL column until set_draft_data stores the real text under the id
  // returned here.
  auto st = TOVREL_TRY(conn.cached("INSERT INTO drafts(account_id,data,updated) VALUES(?1,'{}',?2)"));
  st->bind(1, account).bind(2, updated);
  TOVREL_TRY(st->run());
  // The id belongs to the connection's latest insert, so it has to be read before anything else
  // inserts on it.
  return conn.last_insert_rowid();
}

Result<void> set_draft_data(Connection& conn, std::int64_t id, std::string_view data) {
  auto st = TOVREL_TRY(conn.cached("UPDATE drafts SET data=?2 WHERE id=?1"));
  st->bind(1, id).bind(2, data);
  return st->run();
}

Result<std::optional<std::string>> load_draft_data(Connection& conn, std::int64_t id) {
  auto st = TOVREL_TRY(conn.cached("SELECT data FROM drafts WHERE id=?1"));
  st->bind(1, id);
  if (!TOVREL_TRY(st->step()) || st->column_is_null(0)) return std::nullopt;
  return st->column_text(0);
}

Result<void> delete_draft_row(Connection& conn, std::int64_t id) {
  auto st = TOVREL_TRY(conn.cached("DELETE FROM drafts WHERE id=?1"));
  st->bind(1, id);
  return st->run();
}

Result<std::optional<DraftServerCopy>> load_draft_server_copy_row(Connection& conn, std::int64_t id) {
  // A NULL server_mid is filtered out too, because comparing NULL with '' is not true in SQL.
  auto st = TOVREL_TRY(conn.cached("SELECT server_mid, server_acc FROM drafts WHERE id=?1 AND server_mid<>''"));
  st->bind(1, id);
  if (!TOVREL_TRY(st->step())) return std::nullopt;
  return DraftServerCopy{st->column_text(0), st->column_int(1)};
}

Result<std::optional<std::string>> load_drafts_folder(Connection& conn, std::int64_t account) {
  auto st = TOVREL_TRY(conn.cached("SELECT drafts_folder FROM accounts WHERE id=?1"));
  st->bind(1, account);
  if (!TOVREL_TRY(st->step())) return std::nullopt;
  // An existing account without a folder gives "", which keeps it distinct from the missing
  // account answered above.
  return st->column_is_null(0) ? std::string() : st->column_text(0);
}

Result<std::vector<MirroredDraft>> load_mirrored_drafts(Connection& conn, std::int64_t account) {
  auto st =
      TOVREL_TRY(conn.cached("SELECT id, server_mid, server_uid FROM drafts WHERE server_acc=?1 AND server_mid<>''"));
  st->bind(1, account);
  std::vector<MirroredDraft> out;
  while (TOVREL_TRY(st->step())) out.push_back({st->column_int(0), st->column_text(1), st->column_int(2)});
  return out;
}

Result<std::vector<std::string>> load_all_server_mids(Connection& conn) {
  auto st = TOVREL_TRY(conn.cached("SELECT server_mid FROM drafts WHERE server_mid<>''"));
  std::vector<std::string> out;
  while (TOVREL_TRY(st->step())) out.push_back(st->column_text(0));
  return out;
}

Result<void> set_draft_server_uid(Connection& conn, std::int64_t id, std::int64_t uid) {
  auto st = TOVREL_TRY(conn.cached("UPDATE drafts SET server_uid=?2 WHERE id=?1"));
  st->bind(1, id).bind(2, uid);
  return st->run();
}

Result<void> set_draft_server_copy(Connection& conn, std::int64_t id, std::string_view mid, std::int64_t account,
                                   std::int64_t uid) {
  auto st = TOVREL_TRY(conn.cached("UPDATE drafts SET server_mid=?2, server_acc=?3, server_uid=?4 WHERE id=?1"));
  st->bind(1, id).bind(2, mid).bind(3, account).bind(4, uid);
  return st->run();
}

// The condition on server_mid guards a newer record: if the row names B and B was refused, A comes
// back; if it already names C, no row matches and the call still succeeds without a change.
Result<void> restore_draft_server_copy(Connection& conn, std::int64_t id, std::string_view refused_mid,
                                       std::string_view mid, std::int64_t account) {
  // The UID is learnt again by the drafts mirror, which adopts a known copy whose UID is 0.
  auto st = TOVREL_TRY(
      conn.cached("UPDATE drafts SET server_mid=?3, server_acc=?4, server_uid=0 WHERE id=?1 AND server_mid=?2"));
  st->bind(1, id).bind(2, refused_mid).bind(3, mid).bind(4, account);
  return st->run();
}

}  // namespace tovrel::db
