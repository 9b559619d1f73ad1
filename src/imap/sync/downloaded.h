// What folder synchronisation and the backfill of older mail make of a FETCH answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "db/messages.h"
#include "imap/session/fetched_message.h"
#include "lib/parsed_message.h"

namespace tovrel::imap {

// The message carries \Deleted or \Draft, so it is not stored.
bool deleted_or_draft(const FetchedMessage& m);

// A header-only answer (UID, flags, the Message-ID field) as the store's copying of known
// messages takes it.
db::HeaderAnswer header_answer_of(const FetchedMessage& m);

// The record of a downloaded message (its UID set), dated by INTERNALDATE or else now; bytes
// without header lines are stored as a message without headers. Only a message the server sent
// without a body (NIL or no bytes) gives none, logged as a warning naming the account, the
// folder and the UID.
std::optional<ParsedMessage> parse_downloaded(const FetchedMessage& m, std::int64_t account, std::string_view folder);

}  // namespace tovrel::imap
