// Removing messages this program flagged, and only those. A plain EXPUNGE takes every message
// of the folder flagged \Deleted, also ones another client flagged and may still want back, so
// it is sent only when the folder holds no other such message; UID EXPUNGE (UIDPLUS) names
// ours alone.
#pragma once

#include <string_view>

#include "imap/session/sequence_set.h"
#include "imap/session/server_caps.h"
#include "imap/session/session.h"

namespace tovrel::imap {

// In the selected folder `folder`: flags `uids` \Deleted and expunges them. Without UIDPLUS,
// when other messages are flagged \Deleted too, ours stay flagged (the sync counts them as
// gone) and an info line says so.
Result<void> expunge_ours(ImapSession& session, std::string_view folder, const SequenceSet& uids,
                          const ServerCaps& caps);

// Only EXPUNGE our `uids`, already flagged \Deleted (the same rules).
Result<void> expunge_flagged(ImapSession& session, std::string_view folder, const SequenceSet& uids,
                             const ServerCaps& caps);

// Removes from `mailbox` every message whose Message-ID header contains `message_id`: SELECT,
// UID SEARCH HEADER Message-ID with the text as an IMAP string, then expunge_ours of the
// matches. An empty or blank Message-ID (which would match every message) and one holding CR,
// LF or NUL are refused before any command.
Result<void> delete_by_message_id(ImapSession& session, std::string_view mailbox, std::string_view message_id,
                                  const ServerCaps& caps);

}  // namespace tovrel::imap
