// What fetching messages from the server reads and writes of the store: where a stored
// message's server copy lives, the partial rows to complete, the completion itself, and the
// identity that tells a row id given out again after a delete from the message it named.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/connection.h"
#include "lib/error.h"
#include "lib/parsed_message.h"

namespace tovrel::db {

// A server copy of a stored message.
struct ServerCopy {
  std::int64_t account_id = 0;
  std::string folder;
  std::uint32_t uid = 0;
};

// The server copy of the message stored as row `id`: the same account and Message-ID, a copy
// with a UID, the inbox copy first. The row itself may be a local copy without UID.
// Errors: "message {id} not found" when there is no such row; "This message is not synced
// yet, try again in a moment" when no copy carries a UID (or that lookup fails).
Result<ServerCopy> find_server_copy(Connection& conn, std::int64_t id);

// Row `id` as a copy to complete: when it is marked partial and carries a UID. None for a row
// that is missing, complete or local, and for a store error.
std::optional<ServerCopy> partial_server_copy(Connection& conn, std::int64_t id);

// Replaces the stored bodies, attachment list, snippet, rich and inline marks of row `id`
// with those of `message`, clears its partial mark and replaces its search row, all in one
// transaction: a failure leaves the row as it was.
Result<void> save_completed_message(Connection& conn, std::int64_t id, const ParsedMessage& message);

// What names one stored message beyond its row id: its Message-ID, folder and UID (0 for
// none). None when the row is gone.
struct MessageIdentity {
  std::string message_id;
  std::string folder;
  std::int64_t uid = 0;
  bool operator==(const MessageIdentity&) const = default;
};
Result<std::optional<MessageIdentity>> load_message_identity(Connection& conn, std::int64_t id);

// The newest message of conversation (account, thread) that has attachments: its row id and
// stored attachment list text. None when there is none or the lookup fails.
struct AttachmentSource {
  std::int64_t id = 0;
  std::string attachments;
};
std::optional<AttachmentSource> newest_attachment_message(Connection& conn, std::int64_t account_id,
                                                          std::string_view thread_id);

}  // namespace tovrel::db
