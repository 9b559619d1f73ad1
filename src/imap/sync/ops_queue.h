// The replay of the user's queued server operations (moves, flag changes, deletions ...) on
// an account's signed-in session. The sync round runs it first and before every folder, and
// folder synchronisation before every download batch.
#pragma once

#include "db/accounts.h"
#include "db/handle.h"
#include "imap/session/server_caps.h"
#include "imap/session/session.h"

namespace tovrel::imap {

// Replays the account's due operations in order; true when at least one went through on the
// server. It may select another folder, so a caller that had one selected selects it again.
// Nothing queues operations yet, so there is never work to do.
Result<bool> run_ops_queue(ImapSession& session, db::DbHandle& db, const db::Account& account, const ServerCaps& caps);

}  // namespace tovrel::imap
