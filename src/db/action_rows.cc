/*
 * Holds the SQL that conversation actions run on message rows and on snooze state. The queries
 * returning ThreadMsg share one column list and one row mapper; the writers address either a
 * single row by its id or all copies of a message within an account by its message id. Functions
 * returning a Result pass database errors on, whereas the copy and sender lookups fold them into
 * an empty answer. No function here begins a transaction, so grouping several changes is left to
 * the caller.
 */
#include "db/action_rows.h"

#include <fmt/format.h>

#include "lib/clock.h"

namespace tovrel::db {
namespace {

// read_thread_msgs reads these by position, 0 to 7, so the two have to change together.
constexpr std::string_view kThreadMsgColumns = "id,folder,role,uid,message_id,seen,flagged,date";

// Expects a statement whose parameters are already bound. An error part way through discards the
// rows gathered so far.
Result<std::vector<ThreadMsg>> read_thread_msgs(StatementLease& st) {
  std::vector<ThreadMsg> out;
  while (TOVREL_TRY(st->step())) {
    ThreadMsg m;
    m.id = st->column_int(0);
    m.folder = st->column_text(1);
    m.role = st->column_text(2);
    // SQLite gives 0 when a NULL is read as an integer, so the test comes first and a row without
    // a uid is not mistaken for one with uid 0.
    if (!st->column_is_null(3)) m.uid = static_cast<std::uint32_t>(st->column_int(3));
    m.message_id = st->column_text(4);
    m.seen = st->column_int(5) != 0;
    m.flagged = st->column_int(6) != 0;
    m.date = st->column_int(7);
    out.push_back(std::move(m));
  }
  return out;
}

// A column name cannot be bound as a parameter, so it is formatted into the SQL text. The enum
// confines it to these two names.
std::string_view column_name(FlagColumn column) { return column == FlagColumn::kSeen ? "seen" : "flagged"; }

// The SQL passed in has to select id and uid, in that order, and take account, folder and message
// id as ?1 to ?3. A statement error, a failed step and a missing row all give an empty answer.
std::optional<FoundCopy> find_copy(Connection& conn, std::string_view sql, std::int64_t account,
                                   std::string_view folder, std::string_view message_id) {
  auto st = conn.cached(sql);
  if (!st) return std::nullopt;
  (*st)->bind(1, account).bind(2, folder).bind(3, message_id);
  auto row = (*st)->step();
  if (!row || !*row) return std::nullopt;
  FoundCopy found{(*st)->column_int(0), std::nullopt};
  if (!(*st)->column_is_null(1)) found.uid = static_cast<std::uint32_t>((*st)->column_int(1));
  return found;
}

}  // namespace

Result<std::vector<ThreadMsg>> load_thread_messages(Connection& conn, std::int64_t account, std::string_view thread) {
  // Oldest first, with the id deciding between messages of the same date.
  auto st = TOVREL_TRY(conn.cached(fmt::format(
      "SELECT {} FROM messages WHERE account_id=?1 AND thread_id=?2 ORDER BY date, id", kThreadMsgColumns)));
  st->bind(1, account).bind(2, thread);
  return read_thread_msgs(st);
}

Result<std::vector<ThreadMsg>> load_trash_messages(Connection& conn, std::int64_t account) {
  // No order is asked for, so callers cannot count on one.
  auto st = TOVREL_TRY(
      conn.cached(fmt::format("SELECT {} FROM messages WHERE account_id=?1 AND role='trash'", kThreadMsgColumns)));
  st->bind(1, account);
  return read_thread_msgs(st);
}

Result<void> set_message_flag(Connection& conn, std::int64_t account, std::string_view message_id, FlagColumn column,
                              bool on) {
  // Matches by message id rather than by row, so the copies of a message in several folders of the
  // account change together.
  auto st = TOVREL_TRY(
      conn.cached(fmt::format("UPDATE messages SET {}=?3 WHERE account_id=?1 AND message_id=?2", column_name(column))));
  return st->bind(1, account).bind(2, message_id).bind(3, on ? 1 : 0).run();
}

Result<std::vector<RowFlag>> load_message_flag(Connection& conn, std::int64_t account, std::string_view message_id,
                                               FlagColumn column) {
  // Copies of one message can differ in a flag, so the state is reported row by row. If row 4 is
  // set and row 9 is not, the result is 4 with true and 9 with false, and set_row_flag can put
  // each back.
  auto st = TOVREL_TRY(conn.cached(fmt::format(
      "SELECT id,{} FROM messages WHERE account_id=?1 AND message_id=?2 ORDER BY id", column_name(column))));
  st->bind(1, account).bind(2, message_id);
  std::vector<RowFlag> out;
  while (TOVREL_TRY(st->step())) out.push_back({st->column_int(0), st->column_int(1) != 0});
  return out;
}

Result<void> set_row_flag(Connection& conn, std::int64_t id, FlagColumn column, bool on) {
  auto st = TOVREL_TRY(conn.cached(fmt::format("UPDATE messages SET {}=?2 WHERE id=?1", column_name(column))));
  return st->bind(1, id).bind(2, on ? 1 : 0).run();
}

Result<void> set_flag_by_uid(Connection& conn, std::int64_t account, std::string_view folder, std::int64_t uid,
                             FlagColumn column, bool on) {
  // The inner query finds the message id behind the folder and uid, and the update then covers its
  // copies in the account's other folders too, including those without a uid. If no row has that
  // folder and uid, nothing changes.
  auto st = TOVREL_TRY(conn.cached(
      fmt::format("UPDATE messages SET {}=?4 WHERE account_id=?1 AND message_id IN (SELECT message_id FROM messages "
                  "WHERE account_id=?1 AND folder=?2 AND uid=?3)",
                  column_name(column))));
  return st->bind(1, account).bind(2, folder).bind(3, uid).bind(4, on ? 1 : 0).run();
}

Result<void> move_message_row(Connection& conn, std::int64_t id, std::string_view folder, std::string_view role,
                              std::int64_t now) {
  // An IMAP uid has meaning within one folder, so the old one is cleared on a move. The creation
  // time is set to `now`, which place_message_row leaves alone.
  auto st = TOVREL_TRY(conn.cached("UPDATE messages SET folder=?2, role=?3, uid=NULL, created=?4 WHERE id=?1"));
  return st->bind(1, id).bind(2, folder).bind(3, role).bind(4, now).run();
}

Result<void> restore_message_row(Connection& conn, std::int64_t id, std::string_view folder, std::string_view role,
                                 std::optional<std::uint32_t> uid) {
  // Can reverse move_message_row by writing the earlier folder, role and uid back; the creation
  // time stays as the move set it.
  auto st = TOVREL_TRY(conn.cached("UPDATE messages SET folder=?2, role=?3, uid=?4 WHERE id=?1"));
  st->bind(1, id).bind(2, folder).bind(3, role);
  if (uid) {
    st->bind(4, static_cast<std::int64_t>(*uid));
  } else {
    // With NULL stored, find_server_copy does not find this row.
    st->bind_null(4);
  }
  return st->run();
}

Result<void> place_message_row(Connection& conn, std::int64_t id, std::string_view folder, std::string_view role) {
  auto st = TOVREL_TRY(conn.cached("UPDATE messages SET folder=?2, role=?3, uid=NULL WHERE id=?1"));
  return st->bind(1, id).bind(2, folder).bind(3, role).run();
}

Result<void> set_message_role(Connection& conn, std::int64_t id, std::string_view role) {
  // Folder and uid stay, so the row still refers to the same message on the server.
  auto st = TOVREL_TRY(conn.cached("UPDATE messages SET role=?2 WHERE id=?1"));
  return st->bind(1, id).bind(2, role).run();
}

Result<void> unhide_message_row(Connection& conn, std::int64_t id, std::string_view role) {
  // The role test sits in the UPDATE itself, so a row that has since left the trash keeps its
  // newer role.
  auto st = TOVREL_TRY(conn.cached("UPDATE messages SET role=?2 WHERE id=?1 AND role='trash'"));
  return st->bind(1, id).bind(2, role).run();
}

Result<std::int64_t> copy_message_row(Connection& conn, std::int64_t id, std::string_view folder,
                                      std::string_view role) {
  // The two column lists have to line up, with ?2, ?3, NULL and ?4 standing for folder, role, uid
  // and creation time. Message id and thread id are carried over, so the copy stays in its
  // conversation and set_message_flag reaches both rows. The source row has to exist, because the
  // id returned is that of the connection's latest insert.
  auto st = TOVREL_TRY(conn.cached(
      "INSERT INTO messages(account_id,folder,role,uid,message_id,thread_id,in_reply_to,refs,from_name,"
      "from_email,to_json,cc_json,subject,date,snippet,body_text,body_html,rich,attachments,has_attach,seen,"
      "flagged,created,text_z,html_z,inline,partial) "
      "SELECT account_id,?2,?3,NULL,message_id,thread_id,in_reply_to,refs,from_name,from_email,to_json,"
      "cc_json,subject,date,snippet,body_text,body_html,rich,attachments,has_attach,seen,flagged,?4,text_z,"
      "html_z,inline,partial FROM messages WHERE id=?1"));
  TOVREL_TRY(st->bind(1, id).bind(2, folder).bind(3, role).bind(4, unix_time_now()).run());
  return conn.last_insert_rowid();
}

std::string message_sender_lower(Connection& conn, std::int64_t id) {
  // SQLite's built-in lower() folds ASCII letters only, so the other side of a comparison should
  // be lowered the same way.
  auto st = conn.cached("SELECT lower(from_email) FROM messages WHERE id=?1");
  if (!st) return {};
  (*st)->bind(1, id);
  auto row = (*st)->step();
  if (!row || !*row) return {};
  return (*st)->column_text(0);
}

std::optional<FoundCopy> find_server_copy(Connection& conn, std::int64_t account, std::string_view folder,
                                          std::string_view message_id) {
  // Requires a uid, so a row that move_message_row has just moved does not match until it is given
  // one.
  return find_copy(conn,
                   "SELECT id, uid FROM messages WHERE account_id=?1 AND folder=?2 AND message_id=?3 AND uid IS "
                   "NOT NULL LIMIT 1",
                   account, folder, message_id);
}

std::optional<FoundCopy> find_label_copy(Connection& conn, std::int64_t account, std::string_view folder,
                                         std::string_view message_id) {
  // Takes a row with or without a uid, so the uid in the answer may be empty.
  return find_copy(
      conn, "SELECT id, uid FROM messages WHERE account_id=?1 AND folder=?2 AND message_id=?3 AND role='other' LIMIT 1",
      account, folder, message_id);
}

Result<SnoozeState> load_snooze_state(Connection& conn, std::int64_t account, std::string_view thread) {
  auto st = TOVREL_TRY(
      conn.cached("SELECT snooze_until,snooze_label FROM thread_state WHERE account_id=?1 AND thread_id=?2"));
  st->bind(1, account).bind(2, thread);
  SnoozeState out;
  // A conversation without a state row gets the default SnoozeState, not an error.
  if (!TOVREL_TRY(st->step())) return out;
  if (!st->column_is_null(0)) out.until = st->column_int(0);
  out.label = st->column_text(1);
  return out;
}

Result<void> save_snooze_state(Connection& conn, std::int64_t account, std::string_view thread,
                               std::optional<std::int64_t> until, std::string_view label) {
  // Creates the state row if there is none. On conflict only the two snooze columns are replaced,
  // so an existing bumped_at survives. The conflict clause depends on account and thread being
  // unique together.
  auto st = TOVREL_TRY(
      conn.cached("INSERT INTO thread_state(account_id,thread_id,snooze_until,snooze_label) VALUES(?1,?2,?3,?4) "
                  "ON CONFLICT(account_id,thread_id) DO UPDATE SET snooze_until=excluded.snooze_until, "
                  "snooze_label=excluded.snooze_label"));
  st->bind(1, account).bind(2, thread).bind(4, label);
  if (until) {
    st->bind(3, *until);
  } else {
    st->bind_null(3);
  }
  return st->run();
}

Result<std::vector<DueSnooze>> load_due_snoozes(Connection& conn, std::int64_t now) {
  // The limit is inclusive: a snooze until 1000 is due when `now` is 1000, but not at 999.
  auto st = TOVREL_TRY(
      conn.cached("SELECT account_id,thread_id FROM thread_state WHERE snooze_until IS NOT NULL AND snooze_until<=?1"));
  st->bind(1, now);
  std::vector<DueSnooze> out;
  while (TOVREL_TRY(st->step())) out.push_back(DueSnooze{st->column_int(0), st->column_text(1)});
  return out;
}

Result<void> wake_snooze(Connection& conn, std::int64_t account, std::string_view thread, std::int64_t now) {
  // Clearing snooze_until keeps load_due_snoozes from returning the conversation again, and
  // bumped_at records when it woke. A plain UPDATE is enough, as a due snooze already has its row.
  auto st = TOVREL_TRY(conn.cached(
      "UPDATE thread_state SET snooze_until=NULL, snooze_label='', bumped_at=?3 WHERE account_id=?1 AND thread_id=?2"));
  return st->bind(1, account).bind(2, thread).bind(3, now).run();
}

}  // namespace tovrel::db
