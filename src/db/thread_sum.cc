/*
 * Builds the summary's SQL from a single aggregate, thread_sum_select, used by the triggers, the
 * first fill and the rebuild, so that they agree on the values. ensure_thread_sum creates the
 * table, its indexes and the triggers in one transaction. From then on SQLite runs the text made
 * by refresh whenever a write to messages fires a trigger, and rebuild_thread_sum serves changes
 * that fire none.
 */
#include "db/thread_sum.h"

#include <fmt/format.h>

#include "db/convs_queries.h"

namespace tovrel::db {
namespace {

// Kept apart from the select because refresh puts a WHERE between them. It also matters for an
// empty conversation: an aggregate without GROUP BY would yield one row of NULLs, which the NOT
// NULL columns refuse.
constexpr std::string_view kGroupBy = " GROUP BY m.account_id, m.thread_id";

// The INSERTs into thread_sum name no columns, so this column order must match the expressions of
// thread_sum_select. IF NOT EXISTS leaves an existing table as it is, so a changed column list
// here does not reach databases that already have the table.
constexpr std::string_view kCreateTable =
    "CREATE TABLE IF NOT EXISTS thread_sum(account_id INTEGER NOT NULL, thread_id TEXT NOT NULL, "
    "last INTEGER NOT NULL, inbox INTEGER NOT NULL, archive INTEGER NOT NULL, "
    "junk INTEGER NOT NULL, sent INTEGER NOT NULL, unread INTEGER NOT NULL, "
    "flagged INTEGER NOT NULL, attach INTEGER NOT NULL, cnt INTEGER NOT NULL, "
    "other INTEGER NOT NULL, trash INTEGER NOT NULL, alive INTEGER NOT NULL, "
    "PRIMARY KEY(account_id, thread_id)) WITHOUT ROWID;\n"
    "CREATE INDEX IF NOT EXISTS ts_hot ON thread_sum(account_id) WHERE inbox=1 OR junk=1 OR flagged=1;\n"
    "CREATE INDEX IF NOT EXISTS ts_inbox ON thread_sum(account_id) WHERE inbox=1;\n"
    "CREATE INDEX IF NOT EXISTS ts_flagged ON thread_sum(account_id) WHERE flagged=1;\n"
    "CREATE INDEX IF NOT EXISTS ts_junk ON thread_sum(account_id) WHERE junk=1;\n"
    "CREATE INDEX IF NOT EXISTS ts_sent ON thread_sum(last) WHERE sent=1;\n"
    "CREATE INDEX IF NOT EXISTS ts_trash ON thread_sum(account_id) WHERE trash=1;\n"
    "CREATE INDEX IF NOT EXISTS ts_done ON thread_sum(last) WHERE archive=1 AND inbox=0 AND junk=0;\n"
    "CREATE INDEX IF NOT EXISTS ts_done_acc ON thread_sum(account_id, last) "
    "WHERE archive=1 AND inbox=0 AND junk=0;";

// The body of every trigger: recompute the one conversation of row alias `x` (NEW or OLD).
// When the conversation has no message left, or its account is gone, the INSERT adds nothing
// and the row disappears.
std::string refresh(std::string_view x) {
  return fmt::format(
      "DELETE FROM thread_sum WHERE account_id={0}.account_id AND thread_id={0}.thread_id;\n"
      "             INSERT INTO thread_sum {1} WHERE m.account_id={0}.account_id AND "
      "m.thread_id={0}.thread_id{2};",
      x, thread_sum_select(), kGroupBy);
}

Result<bool> table_exists(Connection& conn) {
  auto st = TOVREL_TRY(conn.prepare("SELECT 1 FROM sqlite_master WHERE name='thread_sum'"));
  return st.step();
}

}  // namespace

const std::string& thread_sum_select() {
  // A comparison in SQLite gives 0 or 1, so MAX tells whether at least one message meets it. An
  // unseen inbox message plus a seen sent reply give inbox=1, sent=1, unread=1, trash=0, alive=1.
  // Archived mail from the account's own address does not set `archive`. Copies of one message in
  // two folders share a message_id and add 1 to the count.
  static const std::string text =
      "SELECT m.account_id, m.thread_id, MAX(m.date), MAX(m.role='inbox'),\n"
      "    MAX(m.role='archive' AND lower(m.from_email)<>lower(a.email)), MAX(m.role='junk'), "
      "MAX(m.role='sent'),\n"
      "    MAX(m.seen=0 AND m.role<>'sent'), MAX(m.flagged), MAX(m.has_attach), "
      "COUNT(DISTINCT m.message_id), MAX(m.role='other'),\n"
      "    MAX(m.role='trash'), MAX(m.role<>'trash')\n"
      "    FROM messages m JOIN accounts a ON a.id=m.account_id";
  return text;
}

Result<void> ensure_thread_sum(Connection& conn) {
  // Asked before CREATE TABLE runs; afterwards the answer would be yes in any case and the first
  // fill would be skipped.
  const bool existed = TOVREL_TRY(table_exists(conn));
  // One transaction, so that a failed first fill leaves no empty table behind: the next start
  // finds no table and fills it again.
  auto tx = TOVREL_TRY(Transaction::begin(conn));
  TOVREL_TRY(conn.exec(kCreateTable));
  TOVREL_TRY(conn.exec(view_index_schema()));

  const std::string on_new = refresh("NEW");
  const std::string on_old = refresh("OLD");
  // Dropping first lets an existing database take on the present trigger text. The column list of
  // ts_upd names the messages columns that the aggregate reads; one added to the aggregate must be
  // added there too, or its updates leave stale rows. When a message moves from thread A to thread
  // B, ts_upd recomputes B and ts_move recomputes A.
  const std::string triggers = fmt::format(
      "DROP TRIGGER IF EXISTS ts_ins; DROP TRIGGER IF EXISTS ts_upd; "
      "DROP TRIGGER IF EXISTS ts_move; DROP TRIGGER IF EXISTS ts_del;\n"
      "CREATE TRIGGER ts_ins AFTER INSERT ON messages BEGIN {0} END;\n"
      "CREATE TRIGGER ts_upd AFTER UPDATE OF account_id,thread_id,date,role,seen,flagged,"
      "has_attach,message_id,from_email ON messages BEGIN {0} END;\n"
      "CREATE TRIGGER ts_move AFTER UPDATE OF account_id,thread_id ON messages "
      "WHEN OLD.account_id<>NEW.account_id OR OLD.thread_id<>NEW.thread_id BEGIN {1} END;\n"
      "CREATE TRIGGER ts_del AFTER DELETE ON messages "
      "WHEN EXISTS (SELECT 1 FROM accounts WHERE id=OLD.account_id) BEGIN {1} END;",
      on_new, on_old);
  TOVREL_TRY(conn.exec(triggers));

  if (!existed) {
    TOVREL_TRY(conn.exec(fmt::format("INSERT INTO thread_sum {}{}", thread_sum_select(), kGroupBy)));
  }
  return tx.commit();
}

Result<void> rebuild_thread_sum(Connection& conn) {
  const std::string batch =
      fmt::format("DELETE FROM thread_sum; INSERT INTO thread_sum {}{}", thread_sum_select(), kGroupBy);
  // A failed INSERT must not leave the table emptied by the DELETE.
  if (conn.in_transaction()) return conn.exec(batch);
  // SQLite cannot nest BEGIN, so a transaction is opened just when the caller has none. Inside the
  // caller's own, undoing the DELETE after a failure is left to the caller's rollback.
  return in_transaction(conn, Transaction::Mode::kDeferred, [&] { return conn.exec(batch); });
}

}  // namespace tovrel::db
