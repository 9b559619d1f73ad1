/*
 * Finds where a stored message can be fetched from the server and writes the fetched content back
 * into its row. Partial rows lead the way: partial_server_copy accepts only those, and
 * save_completed_message clears the mark together with the new bodies. The remaining lookups give
 * a row's identity and a conversation's newest attachment list.
 */
#include "db/message_fetch.h"

#include <fmt/format.h>

#include "db/body_codec.h"
#include "db/message_json.h"
#include "db/messages.h"

namespace tovrel::db {

Result<ServerCopy> find_server_copy(Connection& conn, std::int64_t id) {
  ServerCopy copy;
  std::string message_id;
  {
    auto st = TOVREL_TRY(conn.cached("SELECT account_id, message_id FROM messages WHERE id=?1"));
    st->bind(1, id);
    if (!TOVREL_TRY(st->step())) return fail(fmt::format("message {} not found", id));
    copy.account_id = st->column_int(0);
    message_id = st->column_text(1);
  }
  // The comparison yields 1 or 0, so descending order puts an inbox copy first; the order among
  // other copies is left open.
  auto st = conn.cached(
      "SELECT folder, uid FROM messages WHERE account_id=?1 AND message_id=?2 AND uid IS NOT NULL "
      "ORDER BY role='inbox' DESC LIMIT 1");
  if (!st) return fail("This message is not synced yet, try again in a moment");
  (*st)->bind(1, copy.account_id).bind(2, message_id);
  auto row = (*st)->step();
  if (!row || !*row) return fail("This message is not synced yet, try again in a moment");
  copy.folder = (*st)->column_text(0);
  copy.uid = static_cast<std::uint32_t>((*st)->column_int(1));
  return copy;
}

// Looks at this row alone and does not search for another copy, unlike find_server_copy.
std::optional<ServerCopy> partial_server_copy(Connection& conn, std::int64_t id) {
  auto st = conn.cached("SELECT account_id, folder, uid FROM messages WHERE id=?1 AND partial=1");
  if (!st) return std::nullopt;
  (*st)->bind(1, id);
  auto row = (*st)->step();
  if (!row || !*row || (*st)->column_is_null(2)) return std::nullopt;
  return ServerCopy{(*st)->column_int(0), (*st)->column_text(1), static_cast<std::uint32_t>((*st)->column_int(2))};
}

Result<void> save_completed_message(Connection& conn, std::int64_t id, const ParsedMessage& message) {
  // Compression is done before the transaction begins, which keeps the transaction short.
  const std::string text_z = compress_body(message.text);
  const std::optional<std::string> html_z =
      message.html ? std::optional<std::string>(compress_body(*message.html)) : std::nullopt;
  // Computed from the new HTML alone, so the row's earlier inline mark does not carry over, unlike
  // in compress_bodies.
  const bool has_inline = message.html && message.html->find("cid:") != std::string::npos;
  return in_transaction(conn, Transaction::Mode::kDeferred, [&]() -> Result<void> {
    {
      // Emptying the plain columns while filling text_z leaves the row in the compressed form, so
      // compress_bodies does not take it up again.
      auto st = TOVREL_TRY(conn.cached(
          "UPDATE messages SET body_text='', body_html=NULL, text_z=?2, html_z=?3, inline=?8, rich=?4, attachments=?5, "
          "has_attach=?6, snippet=?7, partial=0 WHERE id=?1"));
      st->bind(1, id).bind_blob(2, text_z);
      html_z ? st->bind_blob(3, *html_z) : st->bind_null(3);
      TOVREL_TRY(st->bind(4, message.rich ? 1 : 0)
                     .bind(5, att_meta_list_to_json(message.attachments))
                     .bind(6, message.attachments.empty() ? 0 : 1)
                     .bind(7, message.snippet)
                     .bind(8, has_inline ? 1 : 0)
                     .run());
    }
    {
      // The old search row goes first, so that words found only in the former text stop matching.
      auto st = TOVREL_TRY(conn.cached("DELETE FROM msg_fts WHERE rowid=?1"));
      TOVREL_TRY(st->bind(1, id).run());
    }
    return insert_search_row(conn, id, message);
  });
}

// A missing row is an empty result, while a store failure is an error. A NULL UID becomes 0, which
// cannot be mistaken for a real one, since IMAP UIDs start at 1.
Result<std::optional<MessageIdentity>> load_message_identity(Connection& conn, std::int64_t id) {
  auto st = TOVREL_TRY(conn.cached("SELECT message_id, folder, uid FROM messages WHERE id=?1"));
  st->bind(1, id);
  if (!TOVREL_TRY(st->step())) return std::nullopt;
  return MessageIdentity{st->column_text(0), st->column_text(1), st->column_is_null(2) ? 0 : st->column_int(2)};
}

std::optional<AttachmentSource> newest_attachment_message(Connection& conn, std::int64_t account_id,
                                                          std::string_view thread_id) {
  // Relies on has_attach, which save_completed_message sets from the same list it stores as
  // attachments. The list is returned as stored text, not parsed.
  auto st = conn.cached(
      "SELECT id, attachments FROM messages WHERE account_id=?1 AND thread_id=?2 AND has_attach=1 "
      "ORDER BY date DESC LIMIT 1");
  if (!st) return std::nullopt;
  (*st)->bind(1, account_id).bind(2, thread_id);
  auto row = (*st)->step();
  if (!row || !*row) return std::nullopt;
  return AttachmentSource{(*st)->column_int(0), (*st)->column_text(1)};
}

}  // namespace tovrel::db
