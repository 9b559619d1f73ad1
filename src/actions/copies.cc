#include "actions/copies.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>

#include "actions/op_data.h"
#include "db/ops.h"
#include "engine/discovery.h"
#include "lib/clock.h"

namespace tovrel::actions {

// Moves, copies and label copies wait this long so an undo can delete them before replay.
constexpr std::int64_t kMoveDelay = 7;

std::string make_uid_set(const std::vector<db::ThreadMsg>& copies) {
  std::string out;
  for (const db::ThreadMsg& m : copies) {
    if (!m.uid) continue;
    if (!out.empty()) out += ',';
    out += std::to_string(*m.uid);
  }
  return out;
}

std::vector<std::vector<db::ThreadMsg>> group_by_folder(const std::vector<db::ThreadMsg>& copies) {
  std::map<std::string, std::vector<db::ThreadMsg>> groups;
  for (const db::ThreadMsg& m : copies) groups[m.folder].push_back(m);
  std::vector<std::vector<db::ThreadMsg>> out;
  for (auto& [folder, group] : groups) out.push_back(std::move(group));
  return out;
}

std::string store_item(bool on, std::string_view flag) {
  return fmt::format("{}FLAGS.SILENT ({})", on ? '+' : '-', flag);
}

Result<void> set_flag(db::Connection& conn, const db::Account& account, const std::vector<db::ThreadMsg>& copies,
                      std::string_view flag, bool on, std::string_view batch) {
  const auto column = flag == "\\Seen" ? db::FlagColumn::kSeen : db::FlagColumn::kFlagged;
  // Which rows the action really turns, read before any is written, so that undo turns back
  // only those: starring a message that was starred already must not unstar it on undo. A row
  // is credited to the folder group of the first chosen copy of its Message-ID.
  std::map<std::string, std::vector<std::int64_t>> changed_by_folder;
  std::set<std::string> seen_ids;
  for (const db::ThreadMsg& m : copies) {
    if (!seen_ids.insert(m.message_id).second) continue;
    for (const db::RowFlag& r : TOVREL_TRY(db::load_message_flag(conn, account.id, m.message_id, column))) {
      if (r.on != on) changed_by_folder[m.folder].push_back(r.id);
    }
  }
  for (const db::ThreadMsg& m : copies) TOVREL_TRY(db::set_message_flag(conn, account.id, m.message_id, column, on));
  for (const auto& group : group_by_folder(copies)) {
    // A copy without UID (its move is still queued) gets its op all the same: the replay waits
    // for the move and finds the copy where it landed, so the change is not lost.
    std::vector<MovedRow> rows;
    for (const db::ThreadMsg& m : group) rows.push_back({m.id, m.message_id, m.uid});
    const auto& changed = changed_by_folder[group.front().folder];
    TOVREL_TRY(db::queue_op(conn, account.id, batch, "flag", group.front().folder, store_item(on, flag),
                            make_uid_set(group), flag_record(rows, changed), unix_time_now()));
  }
  return {};
}

Result<std::size_t> move_messages(db::Connection& conn, const db::Account& account,
                                  const std::vector<db::ThreadMsg>& copies, const std::vector<std::string>& from_roles,
                                  std::string_view to_folder, std::string_view to_role, std::string_view batch) {
  if (to_folder.empty()) return fail(fmt::format("{} has no folder for this action", account.name));
  std::vector<db::ThreadMsg> chosen;
  for (const db::ThreadMsg& m : copies) {
    if (m.folder != to_folder && std::ranges::find(from_roles, m.role) != from_roles.end()) chosen.push_back(m);
  }
  const bool gmail = engine::is_gmail_account(account);
  for (const auto& group : group_by_folder(chosen)) {
    const bool copy = gmail && group.front().role == "archive";
    std::vector<MovedRow> rows;
    for (const db::ThreadMsg& m : group) {
      if (copy) {
        rows.push_back({TOVREL_TRY(db::copy_message_row(conn, m.id, to_folder, to_role)), m.message_id, m.uid});
      } else {
        TOVREL_TRY(db::move_message_row(conn, m.id, to_folder, to_role, unix_time_now()));
        rows.push_back({m.id, m.message_id, m.uid});
      }
    }
    TOVREL_TRY(db::queue_op(conn, account.id, batch, copy ? "copy" : "move", group.front().folder, to_folder,
                            make_uid_set(group), move_record(group.front().role, rows, to_role),
                            unix_time_now() + kMoveDelay));
  }
  return chosen.size();
}

Result<void> write_done_record(db::Connection& conn, std::int64_t account, std::string_view batch,
                               std::string_view kind, std::string_view data) {
  const std::int64_t id = TOVREL_TRY(db::queue_op(conn, account, batch, kind, "", "", "", data, unix_time_now()));
  return db::mark_op_done(conn, id);
}

Result<void> record_snooze_undo(db::Connection& conn, std::int64_t account, std::string_view batch,
                                std::string_view thread, std::optional<std::int64_t> until, std::string_view label) {
  return write_done_record(conn, account, batch, "snooze", snooze_record(label, thread, until));
}

}  // namespace tovrel::actions
