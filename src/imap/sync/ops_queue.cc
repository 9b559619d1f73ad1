#include "imap/sync/ops_queue.h"

#include <nlohmann/json.hpp>

#include <utility>

#include "db/ops.h"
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

bool lacks_required(const db::Op& op) {
  const std::string& k = op.kind;
  if (k == "move" || k == "copy" || k == "label") return op.uids.empty() || op.target.empty();
  if (k == "unlabel" || k == "purge" || k == "flag") return op.uids.empty();
  if (k == "create") return op.target.empty();
  if (k == "append") return op.folder.empty();
  // A removal by an empty Message-ID would match every message of the folder.
  if (k == "undraft") return op.target.find_first_not_of(" \t") == std::string::npos;
  return false;
}

Outcome carry_out(ImapSession& session, db::DbHandle& db, const db::Op& op, const ServerCaps& caps,
                  const DraftUploadHooks* drafts) {
  if (lacks_required(op)) return {};
  const std::string& k = op.kind;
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
