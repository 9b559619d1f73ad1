/*
 * Runs the SQL of the templates table, one statement per function, taking each from the
 * connection's statement cache and binding values by position. TOVREL_TRY hands a database failure
 * straight to the caller. These functions open no transaction, so a caller that needs several of
 * them to succeed or fail together must hold one around the calls.
 */
#include "db/templates.h"

namespace tovrel::db {

Result<std::vector<TemplateRow>> load_templates(Connection& conn) {
  auto st = TOVREL_TRY(
      conn.cached("SELECT id, name, subject, body_html, attachments FROM templates ORDER BY lower(name), id"));
  std::vector<TemplateRow> out;
  while (TOVREL_TRY(st->step())) {
    // Filled by position: the SELECT's column order must stay that of the TemplateRow members.
    out.push_back({st->column_int(0), st->column_text(1), st->column_text(2), st->column_text(3), st->column_text(4)});
  }
  return out;
}

Result<bool> template_name_taken(Connection& conn, std::string_view name) {
  // "News" and "NEWS" clash, but "Ä" and "ä" differ, since SQLite's built-in lower() folds ASCII
  // alone.
  auto st = TOVREL_TRY(conn.cached("SELECT EXISTS(SELECT 1 FROM templates WHERE lower(name)=lower(?1))"));
  if (!TOVREL_TRY(st->bind(1, name).step())) return false;
  return st->column_int(0) != 0;
}

Result<std::int64_t> insert_template(Connection& conn, std::string_view name, std::string_view subject,
                                     std::string_view body_html, std::int64_t updated) {
  auto st = TOVREL_TRY(conn.cached("INSERT INTO templates(name, subject, body_html, updated) VALUES(?1,?2,?3,?4)"));
  TOVREL_TRY(st->bind(1, name).bind(2, subject).bind(3, body_html).bind(4, updated).run());
  return conn.last_insert_rowid();
}

Result<bool> update_template(Connection& conn, std::int64_t id, std::string_view name, std::string_view subject,
                             std::string_view body_html, std::int64_t updated) {
  auto st = TOVREL_TRY(conn.cached("UPDATE templates SET name=?2, subject=?3, body_html=?4, updated=?5 WHERE id=?1"));
  TOVREL_TRY(st->bind(1, id).bind(2, name).bind(3, subject).bind(4, body_html).bind(5, updated).run());
  // SQLite counts a matched row as changed even when the new values equal the old ones, so saving
  // an unedited template still answers true.
  return conn.changes() > 0;
}

Result<void> delete_template_row(Connection& conn, std::int64_t id) {
  auto st = TOVREL_TRY(conn.cached("DELETE FROM templates WHERE id=?1"));
  return st->bind(1, id).run();
}

Result<void> set_template_attachments(Connection& conn, std::int64_t id, std::string_view attachments_json) {
  auto st = TOVREL_TRY(conn.cached("UPDATE templates SET attachments=?2 WHERE id=?1"));
  return st->bind(1, id).bind(2, attachments_json).run();
}

}  // namespace tovrel::db
