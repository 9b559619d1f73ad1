// Writing messages: one row of `messages` per server copy, with its conversation, its
// reference rows and its search row. These two operations are the only writers of new message
// rows; the summary table follows through its triggers.
//
// Bodies are stored only in compressed form (text_z always, html_z when there is HTML);
// body_text stays '' and body_html NULL for every row written here.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "db/connection.h"
#include "db/handle.h"
#include "lib/parsed_message.h"

namespace tovrel::db {

// Where a stored copy lives, and the server's flags for it.
struct MessageCopy {
  std::int64_t account_id = 0;
  std::string folder;
  std::string role;                 // the folder's MailboxRole text
  std::optional<std::int64_t> uid;  // none for a local copy the server has not confirmed yet
  bool seen = false;
  bool flagged = false;
};

// A parsed message with all that storing it derives without the store: the compressed bodies,
// the JSON lists, the joined ids and the texts of its search row. Building it is the costly
// part of storing (zstd above all), so it is done before the write lock is taken, on any
// thread; storing it then holds the lock only for the lookups and the inserts.
struct PreparedMessage {
  std::optional<std::string> message_id;  // as parsed; none when the message has none
  std::vector<std::string> in_reply_to;
  std::vector<std::string> refs;
  std::string from_name;
  std::string from_email;
  std::string subject;
  std::int64_t date = 0;
  std::string snippet;
  std::string text;  // the plain text, indexed whole in the search row
  bool rich = false;
  bool has_attach = false;
  bool has_inline = false;       // the HTML refers to "cid:" parts
  std::string in_reply_to_text;  // the ids joined by one space
  std::string refs_text;
  std::string to_json;
  std::string cc_json;
  std::string attachments_json;
  std::string people;                 // the search row's from name, address, To and Cc
  std::string attach_names;           // the search row's attachment names
  std::string text_z;                 // the text, compressed
  std::optional<std::string> html_z;  // the HTML, compressed; none without HTML
};

// The stored form of `message` (taken over: its texts move into the result).
PreparedMessage prepare_message(ParsedMessage message);

// Stores `message` as `copy` and answers the row id. Runs on the caller's connection inside
// the caller's transaction when there is one, and takes no lock: the caller holds the write
// lock. A failure after the insert (reference or search rows) is undone only by that
// transaction, so callers store inside one.
//
// A message without Message-ID gets "local-{account}-{folder}-{uid or 0}@mailclient". When a
// UID is given and the folder holds a local placeholder of the same Message-ID (a row without
// UID that a user action wrote), that row is adopted: it gains the UID and flags and keeps its
// id, thread, search row and references; nothing else is written. A second copy with a UID
// the folder already holds fails on the unique index.
Result<std::int64_t> store_message(Connection& conn, const MessageCopy& copy, const PreparedMessage& message);
// The same for a message not prepared yet: it is prepared here, under the caller's lock.
Result<std::int64_t> store_message(Connection& conn, const MessageCopy& copy, const ParsedMessage& message);

// The search row of a message stored with its search row left to the caller.
struct SearchRow {
  std::int64_t row = 0;                      // the message's row id
  const PreparedMessage* message = nullptr;  // borrowed: it must outlive the row's insert
};
// store_message for a caller that stores many messages in one transaction: a new row's search
// row is appended to `deferred` instead of written, and the caller writes them all with
// insert_search_rows before it commits. The full-text index then takes the batch in one piece:
// FTS5 writes out what it holds whenever a later statement of the transaction opens a
// savepoint, which a message insert with its triggers and unique index would do, so rows
// written one by one between the inserts cost a segment of the index each. The caller's
// transaction must keep nothing once a message fails: a conflict in the insert rolls the whole
// transaction back at once (no statement journal is kept for each message).
Result<std::int64_t> store_message(Connection& conn, const MessageCopy& copy, const PreparedMessage& message,
                                   std::vector<SearchRow>& deferred);
Result<void> insert_search_rows(Connection& conn, const std::vector<SearchRow>& rows);

// Writes the search row of stored message `row_id` from its parsed form (the row must not
// have one yet). Runs on the caller's connection and transaction.
Result<void> insert_search_row(Connection& conn, std::int64_t row_id, const ParsedMessage& message);

// The message id `store_message` files a message under.
std::string stored_message_id(const MessageCopy& copy, const ParsedMessage& message);

// One answer of a header-only fetch (UID, flags and the Message-ID header field), as folder
// synchronisation hands it over.
struct HeaderAnswer {
  std::optional<std::int64_t> uid;
  bool seen = false;
  bool flagged = false;
  bool deleted_or_draft = false;  // the flags carry \Deleted or \Draft
  std::string header;             // the returned header bytes, as sent
};

// Stores, without downloading, a copy of each answered message that is wanted and that the
// account already holds with a body in another folder: the new row repeats the stored one's
// thread, bodies and partial mark, with this folder, role, UID and flags. Such copies get no
// search row and no reference rows of their own. Answers the UIDs stored. Takes the write lock
// and runs one transaction; any failure rolls the whole call back.
// Whether copy_known_messages would find anything to copy among `answers`, read on `conn`
// (which may be a reader, without the write lock).
Result<bool> has_known_messages(Connection& conn, std::int64_t account_id, const std::string& folder,
                                const std::vector<HeaderAnswer>& answers, const std::set<std::int64_t>& wanted);
Result<std::set<std::int64_t>> copy_known_messages(DbHandle& writer, std::int64_t account_id, const std::string& folder,
                                                   const std::string& role, const std::vector<HeaderAnswer>& answers,
                                                   const std::set<std::int64_t>& wanted);

// Which stored messages a deletion takes. Each removes the rows with their search rows; the
// summary table follows through its triggers.
enum class MessageSet {
  kOne,                 // the row `key` (a message id)
  kAccount,             // every message of account `key`
  kFolderServerCopies,  // the rows of account `key` in `folder` that carry a UID
  kFolderOther,         // the rows of account `key` in `folder` filed with the role "other"
};
// Runs on the caller's connection, inside the caller's transaction when there is one.
Result<void> delete_messages(Connection& conn, MessageSet which, std::int64_t key, std::string_view folder = {});

// Sets the stored copy's read and starred flags.
Result<void> save_message_flags(Connection& conn, std::int64_t message_id, bool seen, bool flagged);
// Marks a stored copy as holding only part of its message.
Result<void> mark_message_partial(Connection& conn, std::int64_t message_id);
// The conversation of a stored row; "" when the row is gone or cannot be read.
std::string message_thread_id(Connection& conn, std::int64_t message_id);
// Whether the folder holds local rows the server has not confirmed yet (rows without UID).
Result<bool> folder_has_placeholders(Connection& conn, std::int64_t account, std::string_view folder);

}  // namespace tovrel::db
