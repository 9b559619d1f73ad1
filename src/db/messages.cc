/*
 * Stores parsed mail as rows of the messages table with matching full-text rows, and later copies,
 * flags, inspects or deletes those rows. Storing has two halves: whatever needs no database is
 * derived first, compression included, and then the row is written, either by giving a waiting
 * placeholder its UID or by choosing a thread and inserting. The search row uses the message's id
 * as its rowid and comes last, at once or at the end of a batch. Copying into another folder skips
 * both halves and duplicates the stored row in SQL.
 */
#include "db/messages.h"

#include <fmt/format.h>

#include "db/body_codec.h"
#include "db/message_json.h"
#include "db/threading.h"
#include "lib/clock.h"
#include "lib/message_ids.h"

namespace tovrel::db {
namespace {

// {"a@x", "b@y"} becomes "a@x b@y". The result fills the refs and in_reply_to columns, which
// ensure_msg_refs splits at white space, so the separator must stay white space.
std::string join(const std::vector<std::string>& ids) {
  std::string out;
  for (const std::string& id : ids) {
    if (!out.empty()) out += ' ';
    out += id;
  }
  return out;
}

std::string join_addresses(const std::vector<Addr>& list) {
  std::string out;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out += ' ';
    out += format_address(list[i]);
  }
  return out;
}

std::string join_names(const std::vector<AttMeta>& list) {
  std::string out;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out += ' ';
    out += list[i].name;
  }
  return out;
}

// The search row's people: the from name and address, then the To and Cc lists.
std::string search_people(const ParsedMessage& m) {
  return fmt::format("{} {} {} {}", m.from_name, m.from_email, join_addresses(m.to), join_addresses(m.cc));
}

// The rowid must be the id of the messages row, because delete_messages finds search rows by that
// id alone.
Result<void> insert_search_texts(Connection& conn, std::int64_t row_id, std::string_view subject,
                                 std::string_view people, std::string_view body, std::string_view attach) {
  auto st = TOVREL_TRY(conn.cached("INSERT INTO msg_fts(rowid,subject,people,body,attach) VALUES(?1,?2,?3,?4,?5)"));
  return st->bind(1, row_id).bind(2, subject).bind(3, people).bind_static(4, body).bind(5, attach).run();
}

// The message id a copy is filed under: the parsed one, else one made of where it lives.
std::string stored_id(const MessageCopy& copy, const std::optional<std::string>& parsed) {
  // Account 3, folder INBOX and UID 42 give local-3-INBOX-42@mailclient; without a UID the number
  // is 0.
  if (parsed) return *parsed;
  return fmt::format("local-{}-{}-{}@mailclient", copy.account_id, copy.folder, copy.uid.value_or(0));
}

// A server copy of a message the user moved locally replaces the placeholder the move wrote:
// the row keeps its id, so its conversation, search row and any queued operation naming it stay.
Result<std::optional<std::int64_t>> adopt_placeholder(Connection& conn, const MessageCopy& copy,
                                                      const std::string& message_id) {
  // copy.uid must be set, since the update below dereferences it; store_message_row calls this
  // only then.
  std::int64_t found = 0;
  {
    auto st = TOVREL_TRY(conn.cached(
        "SELECT id FROM messages WHERE account_id=?1 AND folder=?2 AND message_id=?3 AND uid IS NULL LIMIT 1"));
    st->bind(1, copy.account_id).bind(2, copy.folder).bind(3, message_id);
    if (!TOVREL_TRY(st->step())) return std::optional<std::int64_t>();
    found = st->column_int(0);
  }
  // Only these three columns change, so thread, bodies and subject stay as the placeholder had
  // them. If several placeholders share the Message-ID, one is taken per call.
  auto st = TOVREL_TRY(conn.cached("UPDATE messages SET uid=?2, seen=?3, flagged=?4 WHERE id=?1"));
  TOVREL_TRY(st->bind(1, found).bind(2, *copy.uid).bind(3, copy.seen ? 1 : 0).bind(4, copy.flagged ? 1 : 0).run());
  return std::optional<std::int64_t>(found);
}

// Begins at INTO so that insert_sql can put the verb in front. Column and parameter numbers part
// after snippet (?15): body_text and body_html take the literals '' and NULL, so rich, the 18th
// column, is ?16 and inline, the 26th, is ?24. partial is not listed and starts at its column
// default, 0.
constexpr std::string_view kInsertRow =
    " INTO "
    "messages(account_id,folder,role,uid,message_id,thread_id,in_reply_to,refs,from_name,from_email,to_json,cc_json,\n"
    "          "
    "subject,date,snippet,body_text,body_html,rich,attachments,has_attach,seen,flagged,created,text_z,html_z,inline)\n"
    "         VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,'',NULL,?16,?17,?18,?19,?20,?21,?22,?23,?24)";

// The insert of a message row. In a batch (a transaction that keeps nothing once a message
// fails) a conflict rolls the whole transaction back, so SQLite keeps no journal to undo the one
// statement: the pages the insert and its summary trigger change, copied for every message.
const std::string& insert_sql(bool in_batch) {
  static const std::string alone = fmt::format("INSERT{}", kInsertRow);
  static const std::string batch = fmt::format("INSERT OR ROLLBACK{}", kInsertRow);
  return in_batch ? batch : alone;
}

// ?1 is the source row; ?2 to ?7 are the new folder, role, UID, seen, flagged and creation time,
// and the remaining columns are repeated. A column added to messages has to be named in both lists
// here, or copies will not carry its value.
constexpr std::string_view kCopy =
    "INSERT INTO "
    "messages(account_id,folder,role,uid,message_id,thread_id,in_reply_to,refs,from_name,from_email,to_json,cc_json,\n"
    "          "
    "subject,date,snippet,body_text,body_html,rich,attachments,has_attach,seen,flagged,created,text_z,html_z,inline,"
    "partial)\n"
    "         SELECT account_id,?2,?3,?4,message_id,thread_id,in_reply_to,refs,from_name,from_email,to_json,cc_json,\n"
    "          "
    "subject,date,snippet,body_text,body_html,rich,attachments,has_attach,?5,?6,?7,text_z,html_z,inline,partial\n"
    "         FROM messages WHERE id=?1";

}  // namespace

std::string stored_message_id(const MessageCopy& copy, const ParsedMessage& message) {
  return stored_id(copy, message.message_id);
}

PreparedMessage prepare_message(ParsedMessage message) {
  PreparedMessage p;
  // What is derived from the message is built before the moves further down, because a moved-from
  // string or list can no longer be relied on: text_z needs text, refs_text needs refs, people
  // needs the from name.
  p.text_z = compress_body(message.text);
  if (message.html) {
    p.html_z = compress_body(*message.html);
    // A case-sensitive substring test, not a parse of the HTML. The HTML itself is not carried
    // over, just its compressed form and this flag.
    p.has_inline = message.html->find("cid:") != std::string::npos;
  }
  p.in_reply_to_text = join(message.in_reply_to);
  p.refs_text = join(message.refs);
  p.to_json = addr_list_to_json(message.to);
  p.cc_json = addr_list_to_json(message.cc);
  p.attachments_json = att_meta_list_to_json(message.attachments);
  p.has_attach = !message.attachments.empty();
  p.people = search_people(message);
  p.attach_names = join_names(message.attachments);
  p.message_id = std::move(message.message_id);
  p.in_reply_to = std::move(message.in_reply_to);
  p.refs = std::move(message.refs);
  p.from_name = std::move(message.from_name);
  p.from_email = std::move(message.from_email);
  p.subject = std::move(message.subject);
  p.date = message.date;
  p.snippet = std::move(message.snippet);
  p.text = std::move(message.text);
  p.rich = message.rich;
  return p;
}

namespace {

Result<void> insert_prepared_search_row(Connection& conn, std::int64_t row_id, const PreparedMessage& message) {
  return insert_search_texts(conn, row_id, message.subject, message.people, message.text, message.attach_names);
}

// store_message's rows but the search row; answers the row id and whether it is a new row
// (an adopted placeholder keeps the search row it has).
Result<std::pair<std::int64_t, bool>> store_message_row(Connection& conn, const MessageCopy& copy,
                                                        const PreparedMessage& message, bool in_batch) {
  const std::string message_id = stored_id(copy, message.message_id);

  // Adoption comes before a thread is chosen, so an adopted row stays in its conversation. A copy
  // without UID is itself a placeholder and goes straight to the insert.
  if (copy.uid) {
    if (auto adopted = TOVREL_TRY(adopt_placeholder(conn, copy, message_id))) return std::pair(*adopted, false);
  }

  const std::string thread =
      TOVREL_TRY(choose_thread(conn, copy.account_id, message_id, message.refs, message.in_reply_to));

  std::int64_t row_id = 0;
  {
    auto st = TOVREL_TRY(conn.cached(insert_sql(in_batch)));
    st->bind(1, copy.account_id).bind(2, copy.folder).bind(3, copy.role);
    // A missing UID is stored as NULL, not 0: the placeholder lookups test uid IS NULL, and SQLite
    // treats NULLs as distinct in a unique index, so several placeholders can share a folder.
    copy.uid ? st->bind(4, *copy.uid) : st->bind_null(4);
    st->bind(5, message_id)
        .bind(6, thread)
        .bind(7, message.in_reply_to_text)
        .bind(8, message.refs_text)
        .bind(9, message.from_name)
        .bind(10, message.from_email)
        .bind(11, message.to_json)
        .bind(12, message.cc_json)
        .bind(13, message.subject)
        .bind(14, message.date)
        .bind(15, message.snippet)
        .bind(16, message.rich ? 1 : 0)
        .bind(17, message.attachments_json)
        .bind(18, message.has_attach ? 1 : 0)
        .bind(19, copy.seen ? 1 : 0)
        .bind(20, copy.flagged ? 1 : 0)
        .bind(21, unix_time_now())
        .bind_blob_static(22, message.text_z);
    message.html_z ? st->bind_blob_static(23, *message.html_z) : st->bind_null(23);
    st->bind(24, message.has_inline ? 1 : 0);
    TOVREL_TRY(st->run());
    // Read straight after the insert, because a later insert on this connection, such as one for
    // the reference rows, would change it.
    row_id = conn.last_insert_rowid();
  }

  TOVREL_TRY(insert_message_refs(conn, copy.account_id, message.refs, message.in_reply_to, thread));
  return std::pair(row_id, true);
}

}  // namespace

Result<std::int64_t> store_message(Connection& conn, const MessageCopy& copy, const PreparedMessage& message) {
  const auto [row_id, added] = TOVREL_TRY(store_message_row(conn, copy, message, /*in_batch=*/false));
  if (added) TOVREL_TRY(insert_prepared_search_row(conn, row_id, message));
  return row_id;
}

Result<std::int64_t> store_message(Connection& conn, const MessageCopy& copy, const PreparedMessage& message,
                                   std::vector<SearchRow>& deferred) {
  const auto [row_id, added] = TOVREL_TRY(store_message_row(conn, copy, message, /*in_batch=*/true));
  // The address of the caller's object is kept, so the message must not be moved either: growing a
  // vector that holds the prepared messages by value would leave this pointer dangling.
  if (added) deferred.push_back({row_id, &message});
  return row_id;
}

Result<void> insert_search_rows(Connection& conn, const std::vector<SearchRow>& rows) {
  for (const SearchRow& r : rows) TOVREL_TRY(insert_prepared_search_row(conn, r.row, *r.message));
  return {};
}

// prepare_message takes its argument by value, so the caller's message is copied, not emptied. The
// temporary lives until the call ends, which suffices because this path defers no search row.
Result<std::int64_t> store_message(Connection& conn, const MessageCopy& copy, const ParsedMessage& message) {
  return store_message(conn, copy, prepare_message(message));
}

Result<void> insert_search_row(Connection& conn, std::int64_t row_id, const ParsedMessage& message) {
  return insert_search_texts(conn, row_id, message.subject, search_people(message), message.text,
                             join_names(message.attachments));
}

namespace {

// The row a wanted `answer` can be copied from: one of the account's messages with its id and a
// body, in another folder than `folder`. None for an answer that is not wanted, is deleted or a
// draft, or names no Message-ID (it will be downloaded).
Result<std::optional<std::int64_t>> copy_source(Connection& conn, std::int64_t account_id, const std::string& folder,
                                                const HeaderAnswer& answer, const std::set<std::int64_t>& wanted) {
  // The UID test comes first because the set lookup dereferences it; the header is parsed only for
  // answers that pass.
  if (!answer.uid || !wanted.contains(*answer.uid) || answer.deleted_or_draft) return std::nullopt;
  const std::optional<std::string> message_id = message_id_from_header_block(answer.header);
  if (!message_id) return std::nullopt;
  // Either body form counts: text_z for compressed rows, a non-empty body_text for rows still
  // stored plain. With several candidates no order is asked for, so any one of them may become the
  // source.
  auto st = TOVREL_TRY(conn.cached(
      "SELECT id FROM messages WHERE account_id=?1 AND message_id=?2 AND folder<>?3 AND (text_z IS NOT NULL OR "
      "body_text<>'') LIMIT 1"));
  st->bind(1, account_id).bind(2, *message_id).bind(3, folder);
  if (!TOVREL_TRY(st->step())) return std::nullopt;
  return std::optional<std::int64_t>(st->column_int(0));
}

}  // namespace

Result<bool> has_known_messages(Connection& conn, std::int64_t account_id, const std::string& folder,
                                const std::vector<HeaderAnswer>& answers, const std::set<std::int64_t>& wanted) {
  for (const HeaderAnswer& answer : answers) {
    if (TOVREL_TRY(copy_source(conn, account_id, folder, answer, wanted))) return true;
  }
  return false;
}

Result<std::set<std::int64_t>> copy_known_messages(DbHandle& writer, std::int64_t account_id, const std::string& folder,
                                                   const std::string& role, const std::vector<HeaderAnswer>& answers,
                                                   const std::set<std::int64_t>& wanted) {
  // Declared before the transaction, so the guard outlives it. With answers for UIDs 7, 8 and 9,
  // wanted {7, 9} and only 7 held in another folder, the result is {7}, and 9 is left to be
  // downloaded.
  auto guard = lock_db(writer);
  Connection& conn = guard.conn();
  return in_transaction(conn, Transaction::Mode::kDeferred, [&]() -> Result<std::set<std::int64_t>> {
    std::set<std::int64_t> copied;
    const std::int64_t now = unix_time_now();
    for (const HeaderAnswer& answer : answers) {
      const std::optional<std::int64_t> found = TOVREL_TRY(copy_source(conn, account_id, folder, answer, wanted));
      if (!found) continue;
      const std::int64_t source = *found;
      auto st = TOVREL_TRY(conn.cached(kCopy));
      // copy_source finds a row only for an answer with a UID, so the dereference needs no test
      // here. One failed insert also discards the copies made before it.
      TOVREL_TRY(st->bind(1, source)
                     .bind(2, folder)
                     .bind(3, role)
                     .bind(4, *answer.uid)
                     .bind(5, answer.seen ? 1 : 0)
                     .bind(6, answer.flagged ? 1 : 0)
                     .bind(7, now)
                     .run());
      copied.insert(*answer.uid);
    }
    return copied;
  });
}

Result<void> delete_messages(Connection& conn, MessageSet which, std::int64_t key, std::string_view folder) {
  // Fixed pieces only: the condition is chosen here, every value is bound.
  std::string_view where;
  switch (which) {
    case MessageSet::kOne:
      where = "id=?1";
      break;
    case MessageSet::kAccount:
      where = "account_id=?1";
      break;
    case MessageSet::kFolderServerCopies:
      where = "account_id=?1 AND folder=?2 AND uid IS NOT NULL";
      break;
    case MessageSet::kFolderOther:
      where = "account_id=?1 AND folder=?2 AND role='other'";
      break;
  }
  // Has to name exactly the sets whose condition contains ?2, because it decides whether the
  // folder is bound.
  const bool with_folder = which == MessageSet::kFolderServerCopies || which == MessageSet::kFolderOther;
  // One message needs no subquery, as its id is the search row's rowid. The larger sets read their
  // ids from messages, so this statement must run before the rows are deleted: afterwards the
  // subquery would be empty and the search rows would stay behind.
  const std::string search_rows =
      which == MessageSet::kOne
          ? std::string("DELETE FROM msg_fts WHERE rowid=?1")
          : fmt::format("DELETE FROM msg_fts WHERE rowid IN (SELECT id FROM messages WHERE {})", where);
  const std::string rows = fmt::format("DELETE FROM messages WHERE {}", where);
  for (const std::string* sql : {&search_rows, &rows}) {
    auto st = TOVREL_TRY(conn.cached(*sql));
    st->bind(1, key);
    if (with_folder) st->bind(2, folder);
    TOVREL_TRY(st->run());
  }
  return {};
}

Result<void> save_message_flags(Connection& conn, std::int64_t message_id, bool seen, bool flagged) {
  // Both flags are written on each call, so a caller changing one has to pass the other's current
  // value.
  auto st = TOVREL_TRY(conn.cached("UPDATE messages SET seen=?2, flagged=?3 WHERE id=?1"));
  return st->bind(1, message_id).bind(2, seen).bind(3, flagged).run();
}

Result<void> mark_message_partial(Connection& conn, std::int64_t message_id) {
  auto st = TOVREL_TRY(conn.cached("UPDATE messages SET partial=1 WHERE id=?1"));
  return st->bind(1, message_id).run();
}

std::string message_thread_id(Connection& conn, std::int64_t message_id) {
  auto st = conn.cached("SELECT thread_id FROM messages WHERE id=?1");
  if (!st) return "";
  auto found = (*st)->bind(1, message_id).step();
  if (!found || !*found) return "";
  return (*st)->column_text(0);
}

Result<bool> folder_has_placeholders(Connection& conn, std::int64_t account, std::string_view folder) {
  // EXISTS yields one row holding 0 or 1, so the answer is in the column, not in whether a row
  // came. The partial index msg_placeholder matches this condition.
  auto st = TOVREL_TRY(
      conn.cached("SELECT EXISTS(SELECT 1 FROM messages WHERE account_id=?1 AND folder=?2 AND uid IS NULL)"));
  st->bind(1, account).bind(2, folder);
  if (!TOVREL_TRY(st->step())) return false;
  return st->column_int(0) != 0;
}

}  // namespace tovrel::db
