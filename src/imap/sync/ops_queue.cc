#include "imap/sync/ops_queue.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <utility>

#include "db/folders.h"
#include "db/ops.h"
#include "db/replay_rows.h"
#include "imap/session/imap_string.h"
#include "imap/sync/draft_upload.h"
#include "imap/sync/expunge_ours.h"
#include "lib/base64.h"
#include "lib/clock.h"
#include "lib/crash_point.h"
#include "lib/log.h"
#include "lib/message_ids.h"

namespace tovrel::imap {
namespace {

// A row that failed this often before gives up at this failure (the ninth).
constexpr std::int64_t kLastAttempt = 8;

// The delay before the next try, after `attempts` failures before this one.
constexpr std::int64_t retry_delay(std::int64_t attempts) { return 30 * attempts + 30; }

// The outcome of one row: carried out or nothing to do (either ends it done), or a failure.
using Outcome = Result<void>;

Result<SequenceSet> uid_set_of(const db::Op& op) {
  auto set = SequenceSet::parse(op.uids);
  if (!set) return fail("the queued operation holds an unreadable UID set");
  return std::move(*set);
}

// The message of an append: strict standard base64 (lib/base64.h).
Result<std::string> decode_base64(std::string_view text) {
  auto bytes = base64_decode(text);
  if (!bytes) return fail("the message to append is not valid base64");
  return std::move(*bytes);
}

Outcome append_message(ImapSession& session, const db::Op& op) {
  const auto data = nlohmann::json::parse(op.data, nullptr, /*allow_exceptions=*/false);
  if (data.is_discarded()) return fail("the data of the queued operation is not JSON");
  const auto raw = data.find("raw");
  // An empty message on the server would be a loss reported as success.
  if (raw == data.end() || !raw->is_string() || raw->get_ref<const std::string&>().empty())
    return fail("the queued operation holds no message to append");
  const std::string message = TOVREL_TRY(decode_base64(raw->get_ref<const std::string&>()));
  if (message.empty()) return fail("the queued operation holds no message to append");
  // An earlier run may have appended it and ended before it could mark the row done: a copy
  // with the same Message-ID already in the folder is that one.
  if (const auto header_end = message.find("\r\n\r\n"); header_end != std::string::npos) {
    if (const auto mid = message_id_from_header_block(std::string_view(message).substr(0, header_end + 2))) {
      TOVREL_TRY(session.select(op.folder, false));
      if (!TOVREL_TRY(session.uid_search_text("HEADER Message-ID", *mid)).empty()) return {};
    }
  }
  TOVREL_TRY(session.append(op.folder, "\\Seen", message));
  crash_point("append-accepted");
  return {};
}

// A message row an operation names in its data: the copy it acts on (flag) or the copy it
// moved, copied or labelled (the row after the operation, with the source's UID then).
struct NamedRow {
  std::int64_t id = 0;
  std::string mid;                   // the Message-ID, without angle brackets
  std::optional<std::uint32_t> uid;  // none: the copy had no UID when the action was taken
};

// The rows of a flag, move, copy, label or purge op; none when its data has no `rows` list (rows
// written by hand, or by a writer that names no message rows).
std::optional<std::vector<NamedRow>> named_rows(const db::Op& op) {
  const std::string& k = op.kind;
  if (k != "flag" && k != "move" && k != "copy" && k != "label" && k != "purge") return std::nullopt;
  const auto data = nlohmann::json::parse(op.data, nullptr, /*allow_exceptions=*/false);
  if (!data.is_object()) return std::nullopt;
  const auto rows = data.find("rows");
  if (rows == data.end() || !rows->is_array()) return std::nullopt;
  std::vector<NamedRow> out;
  for (const auto& r : *rows) {
    if (!r.is_object()) continue;
    NamedRow row;
    if (auto id = r.find("id"); id != r.end() && id->is_number_integer()) row.id = id->get<std::int64_t>();
    if (auto mid = r.find("mid"); mid != r.end() && mid->is_string()) row.mid = mid->get<std::string>();
    if (auto uid = r.find("uid"); uid != r.end() && uid->is_number_unsigned() && uid->get<std::uint64_t>() > 0 &&
                                  uid->get<std::uint64_t>() <= UINT32_MAX)
      row.uid = static_cast<std::uint32_t>(uid->get<std::uint64_t>());
    out.push_back(std::move(row));
  }
  return out;
}

bool lacks_required(const db::Op& op, bool names_rows) {
  const std::string& k = op.kind;
  // A row without UID is found on the server by its Message-ID, so an empty set is no reason
  // to skip an op that names its rows.
  if (k == "move" || k == "copy" || k == "label") return (op.uids.empty() && !names_rows) || op.target.empty();
  if (k == "flag" || k == "purge") return op.uids.empty() && !names_rows;
  if (k == "unlabel") return op.uids.empty();
  if (k == "create") return op.target.empty();
  if (k == "append") return op.folder.empty();
  // A removal by an empty Message-ID would match every message of the folder.
  if (k == "undraft") return op.target.find_first_not_of(" \t") == std::string::npos;
  return false;
}

// The UIDs of the selected folder's messages with this Message-ID; none searched for a
// Message-ID that cannot travel in a command.
Result<std::vector<std::uint32_t>> search_message_id(ImapSession& session, std::string_view mid) {
  const std::string bracketed = "<" + std::string(mid) + ">";
  if (mid.empty() || !can_send(bracketed)) return std::vector<std::uint32_t>{};
  return session.uid_search_text("HEADER Message-ID", bracketed);
}

void add_unique(std::vector<std::uint32_t>& uids, std::uint32_t uid) {
  if (std::find(uids.begin(), uids.end(), uid) == uids.end()) uids.push_back(uid);
}

// A flag op on named rows: each copy is taken where the store knows it now (with a UID), or
// else found by its Message-ID in the op's folder, where the earlier move brought it.
Outcome flag_named(ImapSession& session, db::DbHandle& db, const db::Op& op, const std::vector<NamedRow>& rows) {
  std::map<std::string, std::vector<std::uint32_t>> by_folder;
  std::vector<std::string> unplaced;  // Message-IDs to look for
  {
    auto g = db::lock_db(db);
    for (const NamedRow& r : rows) {
      const auto place = TOVREL_TRY(db::load_row_place(g.conn(), r.id));
      if (place && place->uid) {
        add_unique(by_folder[place->folder], *place->uid);
      } else {
        unplaced.push_back(r.mid.empty() && place ? place->message_id : r.mid);
      }
    }
  }
  if (!unplaced.empty()) {
    TOVREL_TRY(session.select(op.folder, false));
    for (const std::string& mid : unplaced) {
      for (std::uint32_t uid : TOVREL_TRY(search_message_id(session, mid))) add_unique(by_folder[op.folder], uid);
    }
  }
  for (const auto& [folder, uids] : by_folder) {
    if (uids.empty()) continue;
    TOVREL_TRY(session.select(folder, false));
    TOVREL_TRY(session.uid_store(SequenceSet::of(uids), op.target));
  }
  return {};
}

// After a move, copy or label has reached the server: each local copy it made, still without
// UID in the destination, takes the UID of the server's copy at once, so a later change by
// another client to that copy reaches it through the sync. When the destination holds no such
// message the server had nothing left to move (another client moved or deleted it first): the
// local copy is dropped rather than shown beside the copy the sync finds wherever it went.
Outcome settle_moved_rows(ImapSession& session, db::DbHandle& db, const db::Op& op, const std::vector<NamedRow>& rows,
                          const std::vector<std::uint32_t>& moved) {
  std::vector<std::pair<std::int64_t, std::string>> waiting;  // row id, Message-ID
  {
    auto g = db::lock_db(db);
    if (op.kind == "move" && !moved.empty())
      TOVREL_TRY(db::delete_rows_with_uids(g.conn(), op.account_id, op.folder, moved));
    for (const NamedRow& r : rows) {
      const auto place = TOVREL_TRY(db::load_row_place(g.conn(), r.id));
      // Without a Message-ID the copy cannot be told apart on the server: the sync settles it.
      const std::string& mid = r.mid.empty() && place ? place->message_id : r.mid;
      if (place && place->folder == op.target && !place->uid && !mid.empty()) waiting.emplace_back(r.id, mid);
    }
  }
  if (waiting.empty()) return {};
  TOVREL_TRY(session.select(op.target, false));
  for (const auto& [id, mid] : waiting) {
    const std::vector<std::uint32_t> found = TOVREL_TRY(search_message_id(session, mid));
    auto g = db::lock_db(db);
    bool adopted = false;
    for (std::uint32_t uid : found) {
      if ((adopted = TOVREL_TRY(db::adopt_moved_row(g.conn(), id, op.target, uid)))) break;
    }
    if (adopted) continue;
    const auto place = TOVREL_TRY(db::load_row_place(g.conn(), id));
    if (place && place->folder == op.target && !place->uid) {
      log::info(log::kImap, "op {} {}: {} was no longer there to move; its local copy in {} goes", op.id, op.kind, mid,
                op.target);
      TOVREL_TRY(db::delete_message(g.conn(), id));
    }
  }
  return {};
}

// The UIDs as queued, then those of the named copies that had no UID then, found by their
// Message-ID in the selected folder; none when there is nothing to act on.
Result<std::optional<SequenceSet>> queued_and_found(ImapSession& session, const db::Op& op,
                                                    const std::vector<NamedRow>& rows,
                                                    std::vector<std::uint32_t>& moved) {
  std::optional<SequenceSet> queued;
  if (!op.uids.empty()) queued = TOVREL_TRY(uid_set_of(op));
  for (const NamedRow& r : rows)
    if (r.uid) add_unique(moved, *r.uid);
  std::string found;
  for (const NamedRow& r : rows) {
    if (r.uid) continue;
    for (std::uint32_t uid : TOVREL_TRY(search_message_id(session, r.mid))) {
      if (std::find(moved.begin(), moved.end(), uid) != moved.end()) continue;
      moved.push_back(uid);
      found += (found.empty() ? "" : ",") + std::to_string(uid);
    }
  }
  if (!found.empty()) queued = SequenceSet::parse(queued ? op.uids + "," + found : found);
  if (queued && queued->empty()) queued.reset();
  return queued;
}

// A purge that names copies on their way into the trash removes them there once they arrived.
Outcome purge_named(ImapSession& session, const db::Op& op, const ServerCaps& caps, const std::vector<NamedRow>& rows) {
  TOVREL_TRY(session.select(op.folder, false));
  std::vector<std::uint32_t> purged;
  const auto set = TOVREL_TRY(queued_and_found(session, op, rows, purged));
  if (!set) return {};
  return expunge_ours(session, op.folder, *set, caps);
}

// A move, copy or label of the UIDs as queued and of the copies that had no UID when the action
// was taken (their own earlier move has landed since), found by Message-ID in the source.
Outcome move_named(ImapSession& session, db::DbHandle& db, const db::Op& op, const ServerCaps& caps,
                   const std::vector<NamedRow>& rows) {
  TOVREL_TRY(session.select(op.folder, false));
  std::vector<std::uint32_t> moved;  // what leaves the source, as far as the record tells
  const auto set = TOVREL_TRY(queued_and_found(session, op, rows, moved));
  if (set) {
    if (op.kind == "move" && caps.move) {
      TOVREL_TRY(session.uid_move(*set, op.target));
    } else {
      TOVREL_TRY(session.uid_copy(*set, op.target));
      if (op.kind == "move") TOVREL_TRY(expunge_ours(session, op.folder, *set, caps));
    }
  }
  return settle_moved_rows(session, db, op, rows, moved);
}

Outcome carry_out(ImapSession& session, db::DbHandle& db, const db::Op& op, const ServerCaps& caps,
                  const DraftUploadHooks* drafts) {
  const auto rows = named_rows(op);
  if (lacks_required(op, rows.has_value())) return {};
  const std::string& k = op.kind;
  if (rows && k == "flag") return flag_named(session, db, op, *rows);
  if (rows && k == "purge") return purge_named(session, op, caps, *rows);
  if (rows) return move_named(session, db, op, caps, *rows);
  if (k == "move" || k == "copy" || k == "label") {
    const SequenceSet uids = TOVREL_TRY(uid_set_of(op));
    TOVREL_TRY(session.select(op.folder, false));
    if (k == "move" && caps.move) return session.uid_move(uids, op.target);
    TOVREL_TRY(session.uid_copy(uids, op.target));
    if (k != "move") return {};
    return expunge_ours(session, op.folder, uids, caps);
  }
  if (k == "unlabel" || k == "purge") {
    const SequenceSet uids = TOVREL_TRY(uid_set_of(op));
    TOVREL_TRY(session.select(op.folder, false));
    return expunge_ours(session, op.folder, uids, caps);
  }
  if (k == "flag") {
    const SequenceSet uids = TOVREL_TRY(uid_set_of(op));
    TOVREL_TRY(session.select(op.folder, false));
    return session.uid_store(uids, op.target);
  }
  if (k == "create") return session.create(op.target);
  if (k == "append") return append_message(session, op);
  if (k == "draft") {
    if (drafts == nullptr || !drafts->prepare) return fail("draft uploads are not available");
    return upload_draft(session, db, op, caps, *drafts);
  }
  if (k == "undraft") return delete_by_message_id(session, op.folder, op.target, caps);
  return {};  // snooze, hide and unknown kinds: nothing on the server
}

// An op on rows that an older pending op (a move not replayed yet) also names must wait for it:
// until then the copy is not where the op expects it. Answers the time to wait for, if any.
Result<std::optional<std::int64_t>> waits_for(db::DbHandle& db, const db::Op& op) {
  const auto rows = named_rows(op);
  if (!rows || rows->empty()) return std::optional<std::int64_t>();
  std::vector<std::int64_t> ids;
  for (const NamedRow& r : *rows) ids.push_back(r.id);
  auto g = db::lock_db(db);
  return db::pending_op_naming(g.conn(), op.account_id, op.id, ids);
}

}  // namespace

Result<bool> run_ops_queue(ImapSession& session, db::DbHandle& db, const db::Account& account, const ServerCaps& caps,
                           const DraftUploadHooks* drafts) {
  std::vector<db::Op> due;
  {
    auto g = db::lock_db(db);
    due = TOVREL_TRY(db::load_due_ops(g.conn(), account.id, unix_time_now()));
  }
  bool changed = false;
  for (const db::Op& op : due) {
    if (const auto earlier = TOVREL_TRY(waits_for(db, op))) {
      auto g = db::lock_db(db);
      TOVREL_TRY(db::defer_op(g.conn(), op.id, std::max(*earlier, unix_time_now() + 1)));
      continue;
    }
    const Outcome outcome = carry_out(session, db, op, caps, drafts);
    if (outcome) {
      auto g = db::lock_db(db);
      TOVREL_TRY(db::mark_op_done(g.conn(), op.id));
      changed = true;
      continue;
    }
    const Error& error = outcome.error();
    if (error.is_connection()) return std::unexpected(error);
    const std::string text = error_text(error);
    log::warn(log::kImap, "op {} {} failed: {}", op.id, op.kind, text);
    auto g = db::lock_db(db);
    if (op.attempts >= kLastAttempt) {
      log::warn(log::kImap, "account {}: gave up the {} operation {} after {} failures: {}", op.account_id, op.kind,
                op.id, op.attempts + 1, text);
      TOVREL_TRY(db::delete_op(g.conn(), op.id));
    } else {
      TOVREL_TRY(db::reschedule_op(g.conn(), op.id, unix_time_now() + retry_delay(op.attempts)));
    }
  }
  return changed;
}

}  // namespace tovrel::imap
