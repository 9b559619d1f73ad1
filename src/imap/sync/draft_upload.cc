#include "imap/sync/draft_upload.h"

#include <nlohmann/json.hpp>

#include "db/connection.h"
#include "db/drafts.h"
#include "imap/sync/expunge_ours.h"

namespace tovrel::imap {
namespace {

Result<std::int64_t> draft_id_of(const db::Op& op) {
  const auto data = nlohmann::json::parse(op.data, nullptr, /*allow_exceptions=*/false);
  if (data.is_discarded()) return fail("the data of the queued operation is not JSON");
  const auto id = data.find("draft");
  if (id == data.end() || !id->is_number_integer()) return 0;
  return id->get<std::int64_t>();
}

Result<bool> draft_exists(db::Connection& conn, std::int64_t id) {
  return TOVREL_TRY(db::load_draft_data(conn, id)).has_value();
}

}  // namespace

Result<void> upload_draft(ImapSession& session, db::DbHandle& db, const db::Op& op, const ServerCaps& caps,
                          const DraftUploadHooks& hooks) {
  const std::int64_t id = TOVREL_TRY(draft_id_of(op));
  std::optional<db::Account> account;
  std::optional<PreparedDraftUpload> upload;
  {
    auto g = db::lock_db(db);
    account = TOVREL_TRY(db::load_account(g.conn(), op.account_id));
    if (!account) return {};
    upload = TOVREL_TRY(hooks.prepare(g.conn(), *account, id));
  }
  // Gone, or moved to another account since the row was written: nothing to upload here.
  if (!upload || upload->draft_account != account->id) return {};
  const std::string message = TOVREL_TRY(upload->build());
  const std::optional<db::DraftServerCopy>& previous = upload->previous;

  // Record the copy about to be made, and queue the removal of the one it replaces.
  {
    auto g = db::lock_db(db);
    const bool recorded =
        TOVREL_TRY(db::in_transaction(g.conn(), db::Transaction::Mode::kDeferred, [&]() -> Result<bool> {
          if (!TOVREL_TRY(draft_exists(g.conn(), id))) return false;
          TOVREL_TRY(db::set_draft_server_copy(g.conn(), id, upload->message_id, account->id, 0));
          if (previous && hooks.queue_undraft)
            TOVREL_TRY(hooks.queue_undraft(g.conn(), previous->account, previous->mid));
          return true;
        }));
    if (!recorded) return {};
  }

  if (auto appended = session.append(op.folder, "\\Seen \\Draft", message); !appended) {
    if (appended.error().is_connection()) return appended;  // it may have landed: the retry finds it
    auto g = db::lock_db(db);
    TOVREL_TRY(db::in_transaction(g.conn(), db::Transaction::Mode::kDeferred, [&]() -> Result<void> {
      TOVREL_TRY(db::restore_draft_server_copy(g.conn(), id, upload->message_id, previous ? previous->mid : "",
                                               previous ? previous->account : 0));
      if (previous) TOVREL_TRY(db::delete_pending_undrafts(g.conn(), previous->account, previous->mid));
      return {};
    }));
    return appended;
  }

  // The previous copy on this account goes at once; one on another account is left to the
  // removal queued for that account's engine.
  if (previous && previous->account == account->id) {
    TOVREL_TRY(delete_by_message_id(session, op.folder, previous->mid, caps));
    auto g = db::lock_db(db);
    TOVREL_TRY(db::delete_pending_undrafts(g.conn(), account->id, previous->mid));
  }

  // Deleted while the upload was under way: its new copy must not stay behind.
  bool still_there = false;
  {
    auto g = db::lock_db(db);
    still_there = TOVREL_TRY(draft_exists(g.conn(), id));
  }
  if (!still_there) TOVREL_TRY(delete_by_message_id(session, op.folder, upload->message_id, caps));
  return {};
}

}  // namespace tovrel::imap
