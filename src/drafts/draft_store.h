// Storing, loading and removing drafts, and queueing the server operations that upload a
// draft (`draft`) and remove its old server copy (`undraft`). Every function takes the writer
// connection, already locked by the caller, unless it says otherwise.
//
// The op data of a draft is db::draft_op_data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/connection.h"
#include "db/drafts.h"
#include "drafts/draft.h"
#include "lib/error.h"

namespace tovrel::drafts {

// Runs `body` in a transaction of its own, or inside the caller's when one is open already
// (the send path removes a draft inside its own transaction), so either all of it lands or
// nothing does.
template <class F>
auto within_transaction(db::Connection& conn, F&& body) -> decltype(body()) {
  if (conn.in_transaction()) return body();
  return db::in_transaction(conn, db::Transaction::Mode::kDeferred, std::forward<F>(body));
}

// A pending upload falls due this long after the save, so a quick series of saves uploads once.
inline constexpr std::int64_t kDraftUploadDelay = 15;

// Stores a copy of `draft` (the caller's record is left as it is) with `updated` set to now,
// and answers the id it was stored under. A draft whose row is gone comes back under a new id.
Result<std::int64_t> store_draft(db::Connection& conn, const Draft& draft);
// None when there is no row or its JSON cannot be read. Works on either connection.
Result<std::optional<Draft>> load_draft(db::Connection& conn, std::int64_t id);
// The draft's server copy; a store error also counts as none.
std::optional<db::DraftServerCopy> load_draft_server_copy(db::Connection& conn, std::int64_t id);
// Queues the removal of the server copy `mid` from the account's drafts folder, due at once.
// Nothing is queued for a missing account, an empty folder name or an empty Message-ID.
Result<void> queue_undraft(db::Connection& conn, std::int64_t account, std::string_view mid);
// The complete removal of a draft: its pending uploads, its server copy (queued) and its row.
// Removing an id without a row succeeds and changes nothing. All or nothing (within_transaction).
Result<void> remove_draft(db::Connection& conn, std::int64_t id);

// What the composer's save does: stores the draft, drops its pending uploads and, when the
// sending account has a drafts folder, queues one upload due kDraftUploadDelay from now. All in
// one transaction, so a failure leaves neither a changed draft nor a lost upload behind.
Result<std::int64_t> save_draft_for_upload(db::Connection& conn, const Draft& draft);

}  // namespace tovrel::drafts
