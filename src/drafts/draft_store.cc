/*
 * Keeps drafts in the database together with the queued server operations that mirror them. Saving
 * stores the row and replaces the draft's waiting upload; removing drops that upload, queues the
 * deletion of the server copy and then deletes the row. Both run under within_transaction, so row
 * and queue change together.
 */
#include "drafts/draft_store.h"

#include "db/ops.h"
#include "lib/clock.h"

namespace tovrel::drafts {

Result<std::int64_t> store_draft(db::Connection& conn, const Draft& draft) {
  Draft copy = clone_draft(draft);
  copy.updated = unix_time_now();
  // A false answer means that no row was updated, and the draft then goes on to the insert below.
  if (copy.id > 0 && TOVREL_TRY(db::update_draft_row(conn, copy.id, copy.acc, write_draft_json(copy), copy.updated))) {
    return copy.id;
  }
  // The JSON holds the id, which exists only once the row does, so the row is inserted first and
  // its data written second.
  copy.id = TOVREL_TRY(db::insert_draft_row(conn, copy.acc, copy.updated));
  TOVREL_TRY(db::set_draft_data(conn, copy.id, write_draft_json(copy)));
  return copy.id;
}

Result<std::optional<Draft>> load_draft(db::Connection& conn, std::int64_t id) {
  auto text = TOVREL_TRY(db::load_draft_data(conn, id));
  if (!text) return std::nullopt;
  auto draft = parse_draft_json(*text);
  if (!draft) return std::nullopt;
  return std::move(*draft);
}

std::optional<db::DraftServerCopy> load_draft_server_copy(db::Connection& conn, std::int64_t id) {
  auto copy = db::load_draft_server_copy_row(conn, id);
  // The outer layer tells whether the read worked, the inner one whether there is a copy.
  return copy ? *copy : std::nullopt;
}

Result<void> queue_undraft(db::Connection& conn, std::int64_t account, std::string_view mid) {
  auto folder = TOVREL_TRY(db::load_drafts_folder(conn, account));
  if (!folder || folder->empty() || mid.empty()) return {};
  const auto now = unix_time_now();
  TOVREL_TRY(db::queue_op(conn, account, /*batch=*/"", "undraft", *folder, mid, /*uids=*/"", "{}", now));
  return {};
}

Result<void> remove_draft(db::Connection& conn, std::int64_t id) {
  return within_transaction(conn, [&]() -> Result<void> {
    TOVREL_TRY(db::drop_pending_draft_ops(conn, db::draft_op_data(id)));
    if (auto copy = load_draft_server_copy(conn, id)) TOVREL_TRY(queue_undraft(conn, copy->account, copy->mid));
    return db::delete_draft_row(conn, id);
  });
}

Result<std::int64_t> save_draft_for_upload(db::Connection& conn, const Draft& draft) {
  return within_transaction(conn, [&]() -> Result<std::int64_t> {
    const auto id = TOVREL_TRY(store_draft(conn, draft));
    const auto folder = TOVREL_TRY(db::load_drafts_folder(conn, draft.acc)).value_or("");
    const auto data = db::draft_op_data(id);
    // This comes before the queueing because both use the same data: the other way round, the new
    // upload would be dropped too. Saves at 1000 and 1010 leave one upload, due at 1025.
    TOVREL_TRY(db::drop_pending_draft_ops(conn, data));
    if (!folder.empty()) {
      const auto now = unix_time_now();
      TOVREL_TRY(db::queue_op(conn, draft.acc, /*batch=*/"", "draft", folder, /*target=*/"", /*uids=*/"", data,
                              now + kDraftUploadDelay));
    }
    return id;
  });
}

}  // namespace tovrel::drafts
