/*
 * Brings a store, new or old, up to the tables, columns and indexes the program uses, by adding
 * what is absent. Most steps are single statements that do nothing on a second run. Two steps also
 * move data, filling the reference table from stored mail and rebuilding the outbox, and each does
 * so in a transaction so that a failure leaves the former state. The steps depend on their order:
 * the base tables come first, then the added columns, then the indexes that name those columns.
 */
#include "db/migrations.h"

#include <fmt/format.h>
#include <glib.h>

#include <set>
#include <string>
#include <vector>

#include "db/schema.h"
#include "db/thread_sum.h"

namespace tovrel::db {
namespace {

struct ColumnStep {
  std::string_view table, column, declaration;
};

// SQLite accepts a NOT NULL column in ALTER TABLE only with a non-null default, which existing
// rows then show. text_z and html_z have none, so older rows read NULL there, and msg_plain finds
// uncompressed bodies by exactly that.
constexpr ColumnStep kColumns[] = {
    {"folders", "oldest_uid", "INTEGER NOT NULL DEFAULT 0"},
    {"messages", "partial", "INTEGER NOT NULL DEFAULT 0"},
    {"accounts", "auth", "TEXT NOT NULL DEFAULT 'password'"},
    {"accounts", "aliases", "TEXT NOT NULL DEFAULT ''"},
    {"drafts", "server_mid", "TEXT NOT NULL DEFAULT ''"},
    {"drafts", "server_acc", "INTEGER NOT NULL DEFAULT 0"},
    {"drafts", "server_uid", "INTEGER NOT NULL DEFAULT 0"},
    {"messages", "text_z", "BLOB"},
    {"messages", "html_z", "BLOB"},
    {"messages", "inline", "INTEGER NOT NULL DEFAULT 0"},
    {"folders", "modseq", "INTEGER NOT NULL DEFAULT 0"},
    {"mailboxes", "selectable", "INTEGER NOT NULL DEFAULT 1"},
};

// IF NOT EXISTS compares the name alone, so editing a definition here does not reach stores that
// already have that index. SQLite uses a partial index only for queries whose condition implies
// its WHERE clause.
constexpr std::string_view kMessageIndexes[] = {
    "CREATE INDEX IF NOT EXISTS msg_recent ON messages(date, account_id, thread_id)",
    "CREATE INDEX IF NOT EXISTS msg_placeholder ON messages(account_id, folder) WHERE uid IS NULL",
    // The conversations of one folder, for the folder view, without reading a message row.
    "CREATE INDEX IF NOT EXISTS msg_folder ON messages(account_id, folder, thread_id)",
    "CREATE INDEX IF NOT EXISTS msg_from_name ON messages(lower(from_email), date) WHERE from_name<>''",
    "CREATE INDEX IF NOT EXISTS msg_flagged ON messages(account_id, thread_id) WHERE flagged=1",
    "CREATE INDEX IF NOT EXISTS msg_role ON messages(role, account_id, thread_id)",
    "CREATE INDEX IF NOT EXISTS msg_groups ON messages(account_id, thread_id, date, role, seen, "
    "flagged, has_attach, message_id, from_email)",
    "CREATE INDEX IF NOT EXISTS msg_trim ON messages(date) WHERE html_z IS NOT NULL OR body_html "
    "IS NOT NULL",
    // The bodies the compaction at start has still to compress: without it, finding that there
    // are none reads every message row.
    "CREATE INDEX IF NOT EXISTS msg_plain ON messages(id) WHERE text_z IS NULL",
};

constexpr std::string_view kTemplatesTable =
    "CREATE TABLE IF NOT EXISTS templates(\n"
    "           id INTEGER PRIMARY KEY, name TEXT NOT NULL, subject TEXT NOT NULL DEFAULT '', "
    "body_html TEXT NOT NULL DEFAULT '',\n"
    "           attachments TEXT NOT NULL DEFAULT '[]', updated INTEGER NOT NULL DEFAULT 0)";

// Splits at runs of Unicode white space, dropping empty pieces, and appends each piece not yet
// in `seen` to `out`.
void add_pieces(std::string_view text, std::set<std::string>& seen, std::vector<std::string>& out) {
  const char* p = text.data();
  const char* end = p + text.size();
  std::string piece;
  // "a@x  b@y a@x" yields a@x and b@y: the second space meets an empty piece, and the repeated id
  // fails the insert into seen.
  auto flush = [&] {
    if (!piece.empty() && seen.insert(piece).second) out.push_back(piece);
    piece.clear();
  };
  while (p < end) {
    const char* next = g_utf8_find_next_char(p, end);
    if (next == nullptr) next = end;
    // GLib answers -1 for invalid and -2 for incomplete UTF-8. Such bytes are kept as part of the
    // piece, so a badly encoded id is neither split nor dropped.
    gunichar c = g_utf8_get_char_validated(p, next - p);
    if (c != static_cast<gunichar>(-1) && c != static_cast<gunichar>(-2) && g_unichar_isspace(c)) {
      flush();
    } else {
      piece.append(p, next);
    }
    p = next;
  }
  flush();
}

}  // namespace

Result<void> add_column_if_missing(Connection& conn, std::string_view table, std::string_view column,
                                   std::string_view declaration) {
  auto probe = TOVREL_TRY(conn.prepare(fmt::format("SELECT 1 FROM pragma_table_info('{}') WHERE name=?1", table)));
  probe.bind(1, column);
  if (TOVREL_TRY(probe.step())) return {};
  // Names and declarations cannot be bound as parameters in ALTER TABLE, so they are formatted
  // into the text.
  return conn.exec(fmt::format("ALTER TABLE {} ADD COLUMN {} {}", table, column, declaration));
}

Result<void> add_missing_columns(Connection& conn) {
  // An error ends the loop, but the probe skips columns already present when the steps run again.
  for (const ColumnStep& c : kColumns) TOVREL_TRY(add_column_if_missing(conn, c.table, c.column, c.declaration));
  return {};
}

Result<void> ensure_msg_refs(Connection& conn) {
  auto probe = TOVREL_TRY(conn.prepare("SELECT 1 FROM sqlite_master WHERE name='msg_refs'"));
  // Asked before the CREATE below, after which a new table could not be told from an old one.
  const bool existed = TOVREL_TRY(probe.step());
  probe = Statement();

  return in_transaction(conn, Transaction::Mode::kDeferred, [&]() -> Result<void> {
    TOVREL_TRY(
        conn.exec("CREATE TABLE IF NOT EXISTS msg_refs(account_id INTEGER NOT NULL, ref_id TEXT NOT NULL, "
                  "thread_id TEXT NOT NULL);\n"
                  "        CREATE INDEX IF NOT EXISTS msg_refs_ix ON msg_refs(account_id, ref_id);"));
    if (existed) return {};

    auto insert = TOVREL_TRY(conn.prepare("INSERT INTO msg_refs(account_id,ref_id,thread_id) VALUES(?1,?2,?3)"));
    auto rows =
        TOVREL_TRY(conn.prepare("SELECT account_id, refs, in_reply_to, thread_id FROM messages WHERE refs<>'' OR "
                                "in_reply_to<>''"));
    while (TOVREL_TRY(rows.step())) {
      const std::int64_t account = rows.column_int(0);
      const std::string thread = rows.column_text(3);
      // Fresh for each message, so an id named in both columns gives one row: refs "a@x b@y" with
      // in_reply_to "b@y" inserts two rows, not three.
      std::set<std::string> seen;
      std::vector<std::string> pieces;
      add_pieces(rows.column_text(1), seen, pieces);
      add_pieces(rows.column_text(2), seen, pieces);
      for (const std::string& ref : pieces) {
        TOVREL_TRY(insert.bind(1, account).bind(2, ref).bind(3, thread).run());
      }
    }
    return {};
  });
}

Result<void> create_message_indexes(Connection& conn) {
  for (std::string_view sql : kMessageIndexes) TOVREL_TRY(conn.exec(sql));
  return {};
}

Result<void> create_templates_table(Connection& conn) { return conn.exec(kTemplatesTable); }

Result<void> create_ops_index(Connection& conn) {
  // The engine asks for an account's earliest pending row on every wait.
  return conn.exec("CREATE INDEX IF NOT EXISTS ops_due ON ops(account_id, done, run_at)");
}

Result<void> ensure_outbox_autoincrement(Connection& conn) {
  auto probe = TOVREL_TRY(conn.prepare("SELECT sql FROM sqlite_master WHERE type='table' AND name='outbox'"));
  if (!TOVREL_TRY(probe.step())) return {};
  // SQLite keeps the table's CREATE text, and the rebuild below spells the word in the same
  // capitals, so the next start returns here.
  if (probe.column_text(0).find("AUTOINCREMENT") != std::string::npos) return {};
  // The probe still stands on its row. It is released first because SQLite refuses DROP TABLE
  // while a statement on the connection is reading.
  probe = Statement();
  // An id the page still holds (an Undo clicked late) must never name a newer message, so
  // ids are not handed out again once their row is gone. The rows are copied with their ids.
  return in_transaction(conn, Transaction::Mode::kImmediate, [&]() -> Result<void> {
    // Copying explicit ids also advances the AUTOINCREMENT counter: with rows 3 and 7 the next id
    // is 8, even if 7 is deleted first. The copy must precede the drop, and the rename must follow
    // it to find the name free. Only the columns listed survive.
    return conn.exec(
        "CREATE TABLE outbox_new(\n"
        "  id INTEGER PRIMARY KEY AUTOINCREMENT, account_id INTEGER NOT NULL, draft TEXT NOT NULL, "
        "send_at INTEGER NOT NULL,\n"
        "  attempts INTEGER NOT NULL DEFAULT 0, last_error TEXT NOT NULL DEFAULT '', sending INTEGER NOT NULL "
        "DEFAULT 0);\n"
        "INSERT INTO outbox_new(id, account_id, draft, send_at, attempts, last_error, sending)\n"
        "  SELECT id, account_id, draft, send_at, attempts, last_error, sending FROM outbox;\n"
        "DROP TABLE outbox;\n"
        "ALTER TABLE outbox_new RENAME TO outbox;");
  });
}

Result<void> prepare_schema(Connection& conn) {
  TOVREL_TRY(create_base_schema(conn));
  // Must precede the indexes: msg_trim names html_z and msg_plain names text_z, and creating them
  // fails on a table without those columns.
  TOVREL_TRY(add_missing_columns(conn));
  TOVREL_TRY(ensure_msg_refs(conn));
  TOVREL_TRY(create_message_indexes(conn));
  TOVREL_TRY(create_ops_index(conn));
  TOVREL_TRY(ensure_thread_sum(conn));
  TOVREL_TRY(create_templates_table(conn));
  return ensure_outbox_autoincrement(conn);
}

}  // namespace tovrel::db
