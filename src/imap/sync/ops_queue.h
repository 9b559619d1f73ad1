// The replay of the user's queued server operations (moves, copies, labels, flag changes,
// deletions, new folders, appended messages, draft uploads and removals) on an account's
// signed-in session. The sync round runs it first and before every folder, and folder
// synchronisation before its first download batch and between batches whenever an operation
// has fallen due (once the downloads already sent have been answered).
//
// Flag, move, copy, label and purge rows that name their message rows in `data` are carried out
// on those copies: a row naming a copy that an older pending row names too waits for that one
// (a copy whose move is still queued is not where the later action expects it), and a copy
// without UID is found by its Message-ID once its move has landed. After a move, copy or label
// the local copies in the destination take the server's UIDs at once, or are dropped when the
// destination has no such message (another client moved or deleted it first).
//
// Each due row ends done, rescheduled after a failure (30 s more for every failure before it:
// 30, 60, ... 240 s), or deleted at its ninth failure with a warning naming the account, kind
// and last error. A broken connection stops the run and leaves that row and the ones after it
// as they were, for the next connection.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "db/accounts.h"
#include "db/drafts.h"
#include "db/handle.h"
#include "imap/session/server_caps.h"
#include "imap/session/session.h"

namespace tovrel::imap {

// A draft upload as the drafts layer prepares it from the store.
struct PreparedDraftUpload {
  std::int64_t draft_account = 0;               // the draft's own account now
  std::optional<db::DraftServerCopy> previous;  // the copy this upload replaces
  std::string message_id;                       // the new copy's, with angle brackets
  // The drafts-folder message under `message_id`; runs without the store's lock, as it may
  // read attachment files.
  std::function<Result<std::string>()> build;
};

// What the replay of `draft` rows needs of the drafts layer, which lies above this one.
struct DraftUploadHooks {
  // With the write lock held: the upload of draft `draft_id` by `account`; none when there is
  // no such draft.
  std::function<Result<std::optional<PreparedDraftUpload>>(db::Connection&, const db::Account& account,
                                                           std::int64_t draft_id)>
      prepare;
  // With the write lock held: queues the removal of copy `mid` from the account's drafts folder.
  std::function<Result<void>(db::Connection&, std::int64_t account, const std::string& mid)> queue_undraft;
};

// Replays the account's due operations in id order; true when at least one was marked done.
// It may select another folder, so a caller that had one selected selects it again. Without
// hooks, `draft` rows fail (and are retried). An error means the run stopped: a broken
// connection, or a failure of the store.
Result<bool> run_ops_queue(ImapSession& session, db::DbHandle& db, const db::Account& account, const ServerCaps& caps,
                           const DraftUploadHooks* drafts);

}  // namespace tovrel::imap
