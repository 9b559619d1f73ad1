// What folder synchronisation and the backfill of older mail make of a FETCH answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/messages.h"
#include "imap/session/fetched_message.h"

namespace tovrel::imap {

// The message carries \Deleted or \Draft, so it is not stored.
bool deleted_or_draft(const FetchedMessage& m);

// A header-only answer (UID, flags, the Message-ID field) as the store's copying of known
// messages takes it.
db::HeaderAnswer header_answer_of(const FetchedMessage& m);

// The bytes of a downloaded message, taken out of `m`, and its fallback date (INTERNALDATE, or
// else now); bytes without header lines are stored as a message without headers. Only a
// message the server sent without a body (NIL or no bytes) gives none, logged as a warning
// naming the account, the folder and the UID.
struct DownloadedBody {
  std::string raw;
  std::int64_t fallback_date = 0;
};
std::optional<DownloadedBody> take_body(FetchedMessage& m, std::int64_t account, std::string_view folder);

}  // namespace tovrel::imap
