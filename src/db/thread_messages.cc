/*
 * Reads the message rows of one conversation, and the subject of one message, out of the messages
 * table. load_thread_message_rows steps through its query and passes the current row to read_row,
 * where one column of the wrong type fails the whole load. load_message_subject is more lenient
 * and turns such a column into none.
 */
#include "db/thread_messages.h"

#include "db/column_reader.h"

namespace tovrel::db {
namespace {

Result<ThreadMessageRow> read_row(const Statement& st) {
  ColumnReader r(st);
  ThreadMessageRow m;
  // The indexes follow the SELECT list in load_thread_message_rows; a column added in the middle
  // there shifts the ones after it here.
  m.id = TOVREL_TRY(r.integer(0));
  m.message_id = TOVREL_TRY(r.text(1));
  m.from_name = TOVREL_TRY(r.text(2));
  m.from_email = TOVREL_TRY(r.text(3));
  m.to_json = TOVREL_TRY(r.text(4));
  m.cc_json = TOVREL_TRY(r.text(5));
  m.date = TOVREL_TRY(r.integer(6));
  m.body_text = TOVREL_TRY(r.text(7));
  m.body_html = TOVREL_TRY(r.optional_text(8));
  m.rich = TOVREL_TRY(r.flag(9));
  m.attachments = TOVREL_TRY(r.text(10));
  m.has_uid = TOVREL_TRY(r.optional_integer(11)).has_value();
  m.partial = TOVREL_TRY(r.flag(12));
  m.text_z = TOVREL_TRY(r.optional_blob(13));
  m.html_z = TOVREL_TRY(r.optional_blob(14));
  m.inline_parts = TOVREL_TRY(r.flag(15));
  return m;
}

}  // namespace

Result<std::vector<ThreadMessageRow>> load_thread_message_rows(Connection& conn, std::int64_t account,
                                                               std::string_view thread_id) {
  // With one copy in the inbox and one in the trash, NOT EXISTS is false and the trash copy drops
  // out. With both in the trash it is true and both are returned.
  auto st = TOVREL_TRY(conn.cached(
      "SELECT id,message_id,from_name,from_email,to_json,cc_json,date,body_text,body_html,rich,attachments,uid,"
      "partial,text_z,html_z,inline\n"
      "  FROM messages WHERE account_id=?1 AND thread_id=?2\n"
      "  AND (role<>'trash' OR NOT EXISTS(SELECT 1 FROM messages x WHERE x.account_id=?1 AND x.thread_id=?2 AND "
      "x.role<>'trash'))\n"
      "  ORDER BY date, id"));
  st->bind(1, account).bind(2, thread_id);
  std::vector<ThreadMessageRow> out;
  while (TOVREL_TRY(st->step())) out.push_back(TOVREL_TRY(read_row(*st)));
  return out;
}

Result<std::optional<std::string>> load_message_subject(Connection& conn, std::int64_t id) {
  auto st = TOVREL_TRY(conn.cached("SELECT subject FROM messages WHERE id=?1"));
  st->bind(1, id);
  if (!TOVREL_TRY(st->step())) return std::optional<std::string>();
  // Unlike a failing step() above, a reader's failure is not passed on.
  auto subject = ColumnReader(*st).text(0);
  if (!subject) return std::optional<std::string>();
  return std::optional<std::string>(std::move(*subject));
}

}  // namespace tovrel::db
