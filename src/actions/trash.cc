#include "actions/trash.h"

#include "actions/copies.h"
#include "actions/op_data.h"
#include "db/accounts.h"
#include "db/folders.h"
#include "db/ops.h"
#include "lib/clock.h"

namespace tovrel::actions {

Result<void> purge_trash_rows(db::Connection& conn, std::int64_t account, const std::vector<db::ThreadMsg>& copies,
                              std::string_view batch) {
  const std::string trash = TOVREL_TRY(db::find_trash_mailbox(conn, account)).value_or("");
  std::vector<db::ThreadMsg> trashed;
  for (const db::ThreadMsg& m : copies) {
    if (m.role == "trash") trashed.push_back(m);
  }
  for (const auto& group : group_by_folder(trashed)) {
    for (const db::ThreadMsg& m : group) TOVREL_TRY(db::delete_message(conn, m.id));
    const std::string uids = make_uid_set(group);
    // A copy without UID is on its way into the trash (its move is still queued): the purge
    // names it, so that the replay removes it once it has arrived instead of leaving it there.
    std::vector<MovedRow> arriving;
    for (const db::ThreadMsg& m : group) {
      if (!m.uid) arriving.push_back({m.id, m.message_id, std::nullopt});
    }
    if (!trash.empty() && group.front().folder == trash && (!uids.empty() || !arriving.empty())) {
      TOVREL_TRY(db::queue_op(conn, account, batch, "purge", trash, "", uids,
                              arriving.empty() ? "{}" : rows_record(arriving), unix_time_now()));
    }
  }
  return {};
}

Result<std::vector<std::int64_t>> empty_trash(db::Connection& conn, std::optional<std::int64_t> acc) {
  const std::string batch = db::new_batch_id();
  std::vector<std::int64_t> woken;
  for (const db::Account& account : TOVREL_TRY(db::list_accounts(conn))) {
    if (acc && *acc != account.id) continue;
    const auto rows = TOVREL_TRY(db::load_trash_messages(conn, account.id));
    if (rows.empty()) continue;
    TOVREL_TRY(purge_trash_rows(conn, account.id, rows, batch));
    woken.push_back(account.id);
  }
  return woken;
}

}  // namespace tovrel::actions
