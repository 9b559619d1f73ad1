// The mirror of the server's drafts folder: local drafts follow their server copies. A copy
// that changed (a new UID under the same Message-ID) is imported over its local draft, one that
// exists only on the server becomes a new local draft, and a local draft whose copy is gone is
// deleted, but only after a complete listing of the folder in this pass (every message
// answered with its UID), and never while its upload is still queued. Our own uploads carry the
// Message-ID recorded in their draft, so they are never imported as second drafts.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "db/accounts.h"
#include "db/handle.h"
#include "imap/session/session.h"
#include "lib/error.h"

namespace tovrel::imap {

// The drafts folder's (UIDVALIDITY, UIDNEXT, EXISTS) at the last complete pass; a value the
// server did not send counts as 0.
struct DraftsSeen {
  std::uint32_t uidvalidity = 0, uidnext = 0, exists = 0;
  bool operator==(const DraftsSeen&) const = default;
};

// Stores one fetched server draft under `local_id` (0: as a new draft) and records its server
// copy; answers whether a draft was stored. Called with the write lock held.
using DraftImporter = std::function<Result<bool>(db::Connection& conn, std::string_view raw, std::int64_t local_id,
                                                 const std::string& mid, std::uint32_t uid)>;

// "<a@b>" -> "a@b": blanks trimmed, then every leading '<' and trailing '>' removed.
std::string normalize_message_id(std::string_view id);

// One pass; answers whether local drafts changed. `seen` is updated only when the pass ran
// whole. Server and store errors end the pass; drafts changed before stay.
Result<bool> mirror_server_drafts(ImapSession& session, db::DbHandle& db, const db::Account& account,
                                  std::optional<DraftsSeen>& seen, const DraftImporter& import);

}  // namespace tovrel::imap
