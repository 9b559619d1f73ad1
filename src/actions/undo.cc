/*
 * Reverts a batch op by op: undo_batch loads the rows, and undo_op picks the way back from an op's
 * kind and whether it is done. A pending move, copy, label or flag op has its local effect
 * reverted and its own row deleted. A done one has its local rows adjusted and then, if there is
 * something to send, a new op queued that does the opposite. An error returns at once, leaving
 * earlier steps to the caller's transaction.
 */
#include "actions/undo.h"

#include <charconv>
#include <set>

#include "actions/copies.h"
#include "actions/op_data.h"
#include "db/accounts.h"
#include "db/action_rows.h"
#include "db/folders.h"
#include "db/ops.h"
#include "engine/discovery.h"
#include "lib/clock.h"

namespace tovrel::actions {
namespace {

// Builds the comma form that undo_flag splits again: 3, 7 and 9 give "3,7,9", and an empty list
// gives an empty string.
std::string join(const std::vector<std::uint32_t>& uids) {
  std::string out;
  for (std::uint32_t u : uids) {
    if (!out.empty()) out += ',';
    out += std::to_string(u);
  }
  return out;
}

// A done move or copy: the server copies found in the destination go back to the source.
Result<void> invert_move(db::Connection& conn, const db::Op& op, const OpRecord& rec) {
  const auto account = TOVREL_TRY(db::load_account(conn, op.account_id));
  if (!account) return {};
  const bool gmail = engine::is_gmail_account(*account);
  std::vector<db::FoundCopy> found;
  for (const RecordRow& r : rec.rows) {
    // Without a mid there is nothing to search the target by, so the row is skipped, as is one
    // whose copy is not found.
    if (!r.mid) continue;
    if (auto copy = db::find_server_copy(conn, op.account_id, op.target, *r.mid)) found.push_back(*copy);
  }
  if (found.empty()) return {};
  std::vector<std::uint32_t> uids;
  nlohmann::json rows = nlohmann::json::array();
  for (const db::FoundCopy& f : found) {
    // Both lists take the same copies in the same order; the dereference relies on
    // find_server_copy answering only copies that have a uid.
    uids.push_back(*f.uid);
    rows.push_back({{"id", f.id}, {"uid", *f.uid}});
  }
  std::string kind = "move";
  std::string data;
  if (op.kind == "copy" && gmail) {
    for (const db::FoundCopy& f : found) TOVREL_TRY(db::place_message_row(conn, f.id, op.folder, "archive"));
    data = op_data_text({{"fromRole", "inbox"}, {"rows", rows}, {"toRole", "archive"}});
  } else {
    // to_role is JSON that need not be a string, and get would throw on another type, so the type
    // is tested first. On Gmail a move from A to the archive is thus answered by a copy back to A,
    // elsewhere by a move.
    if (gmail && rec.to_role.is_string() && rec.to_role.get<std::string>() == "archive") kind = "copy";
    for (const db::FoundCopy& f : found) TOVREL_TRY(db::place_message_row(conn, f.id, op.folder, rec.from_role));
    data = op_data_text({{"fromRole", rec.to_role}, {"rows", rows}, {"toRole", rec.from_role}});
  }
  return discard(db::queue_op(conn, op.account_id, db::new_batch_id(), kind, op.target, op.folder, join(uids), data,
                              unix_time_now()));
}

// Each copy found is deleted locally, even one without a uid, but only uids reach the queued op:
// with one copy at uid 12 and one without, both rows go and the unlabel names "12".
Result<void> invert_label(db::Connection& conn, const db::Op& op, const OpRecord& rec) {
  std::vector<std::uint32_t> uids;
  for (const RecordRow& r : rec.rows) {
    if (!r.mid) continue;
    const auto copy = db::find_label_copy(conn, op.account_id, op.target, *r.mid);
    if (!copy) continue;
    TOVREL_TRY(db::delete_message(conn, copy->id));
    if (copy->uid) uids.push_back(*copy->uid);
  }
  if (uids.empty()) return {};
  return discard(db::queue_op(conn, op.account_id, db::new_batch_id(), "unlabel", op.target, "", join(uids), "{}",
                              unix_time_now()));
}

// A flag op that records its rows: only the rows the action turned are turned back, and a done
// op is answered by an inverse for the chosen copies that changed, found again by the replay
// wherever they lie by then. An action that changed nothing leaves nothing to undo.
Result<void> undo_recorded_flag(db::Connection& conn, const db::Op& op, const OpRecord& rec, bool done,
                                const std::string& inverse) {
  const bool prior = inverse.starts_with('+');  // the value the changed rows had before
  const auto column = op.target.find("Seen") != std::string::npos ? db::FlagColumn::kSeen : db::FlagColumn::kFlagged;
  const std::set<std::int64_t> changed(rec.changed.begin(), rec.changed.end());
  // Runs before the test of done, because the local rows must be turned back in either case.
  for (std::int64_t id : changed) TOVREL_TRY(db::set_row_flag(conn, id, column, prior));
  if (!done) return db::delete_op(conn, op.id);
  std::vector<MovedRow> rows;
  std::vector<std::uint32_t> uids;
  for (const RecordRow& r : rec.rows) {
    if (!changed.contains(r.id)) continue;
    rows.push_back({r.id, r.mid.value_or(""), r.uid});
    if (r.uid) uids.push_back(*r.uid);
  }
  if (rows.empty()) return {};
  return discard(db::queue_op(conn, op.account_id, db::new_batch_id(), "flag", op.folder, inverse, join(uids),
                              flag_record(rows, {}), unix_time_now()));
}

Result<void> undo_flag(db::Connection& conn, const db::Op& op, const OpRecord& rec, bool done) {
  std::string inverse = op.target;
  const bool adding = inverse.starts_with('+');
  for (char& ch : inverse) {
    // Each test includes the original direction; without it, a '+' just turned into '-' would be
    // turned back by the next line.
    if (adding && ch == '+') ch = '-';
    if (!adding && ch == '-') ch = '+';
  }
  if (rec.has_rows) return undo_recorded_flag(conn, op, rec, done, inverse);
  const bool on = inverse.starts_with('+');
  const auto column = op.target.find("Seen") != std::string::npos ? db::FlagColumn::kSeen : db::FlagColumn::kFlagged;
  std::string_view rest = op.uids;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    const std::string_view piece = rest.substr(0, comma);
    // The npos case ends the loop: npos + 1 wraps to 0, so substr would return the same text again
    // and again. "4,7" yields 4, then 7, then an empty rest.
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    if (piece.empty()) continue;
    std::int64_t uid = 0;
    if (std::from_chars(piece.data(), piece.data() + piece.size(), uid).ec != std::errc{}) uid = 0;
    TOVREL_TRY(db::set_flag_by_uid(conn, op.account_id, op.folder, uid, column, on));
  }
  if (!done) return db::delete_op(conn, op.id);
  return discard(db::queue_op(conn, op.account_id, db::new_batch_id(), "flag", op.folder, inverse, op.uids, "{}",
                              unix_time_now()));
}

Result<void> undo_op(db::Connection& conn, const db::Op& op, bool done) {
  const OpRecord rec = read_op_record(op.data);
  if (op.kind == "move" && !done) {
    for (const RecordRow& r : rec.rows)
      TOVREL_TRY(db::restore_message_row(conn, r.id, op.folder, rec.from_role, r.uid));
    return db::delete_op(conn, op.id);
  }
  if ((op.kind == "copy" || op.kind == "label") && !done) {
    for (const RecordRow& r : rec.rows) TOVREL_TRY(db::delete_message(conn, r.id));
    return db::delete_op(conn, op.id);
  }
  // Pending moves and copies have returned above, so only done ones get here.
  if (op.kind == "move" || op.kind == "copy") return invert_move(conn, op, rec);
  if (op.kind == "label") return invert_label(conn, op, rec);
  if (op.kind == "flag") return undo_flag(conn, op, rec, done);
  // For hide and snooze done plays no part: the recorded state is put back and the op's row
  // deleted either way.
  if (op.kind == "hide") {
    for (const RecordRow& r : rec.rows) TOVREL_TRY(db::unhide_message_row(conn, r.id, r.role));
    return db::delete_op(conn, op.id);
  }
  if (op.kind == "snooze") {
    TOVREL_TRY(db::save_snooze_state(conn, op.account_id, rec.thread, rec.until, rec.label));
    return db::delete_op(conn, op.id);
  }
  // purge, unlabel, create, append, draft, undraft: nothing to revert.
  return {};
}

}  // namespace

Result<std::vector<std::int64_t>> undo_batch(db::Connection& conn, std::string_view batch) {
  // The set removes duplicates and gives the ascending order; an account is entered even when its
  // op turns out to need no change.
  std::set<std::int64_t> accounts;
  for (const db::BatchOp& row : TOVREL_TRY(db::load_batch_ops(conn, batch))) {
    accounts.insert(row.op.account_id);
    TOVREL_TRY(undo_op(conn, row.op, row.done));
  }
  return std::vector<std::int64_t>(accounts.begin(), accounts.end());
}

}  // namespace tovrel::actions
