// The replay of a `draft` row: the draft's newest text goes up to the drafts folder as a new
// copy and the copy before it is removed, so that the folder holds exactly one copy.
//
// The new copy's Message-ID is recorded in the draft, and the removal of the previous copy
// queued, before the APPEND: when the connection breaks after the APPEND, the retry finds the
// copy it made by the recorded Message-ID and removes it, and the queued removal takes the
// older one, so no orphan stays. A server that refuses the APPEND gets the old record back.
#pragma once

#include "db/handle.h"
#include "db/ops.h"
#include "imap/session/server_caps.h"
#include "imap/session/session.h"
#include "imap/sync/ops_queue.h"

namespace tovrel::imap {

Result<void> upload_draft(ImapSession& session, db::DbHandle& db, const db::Op& op, const ServerCaps& caps,
                          const DraftUploadHooks& hooks);

}  // namespace tovrel::imap
