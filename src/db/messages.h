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
Result<std::int64_t> store_message(Connection& conn, const MessageCopy& copy, const ParsedMessage& message);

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
Result<std::set<std::int64_t>> copy_known_messages(DbHandle& writer, std::int64_t account_id,
                                                   const std::string& folder, const std::string& role,
                                                   const std::vector<HeaderAnswer>& answers,
                                                   const std::set<std::int64_t>& wanted);

}  // namespace tovrel::db
