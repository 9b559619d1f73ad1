/*
 * Applies one mail action to a list of conversations. act loads the account, the message copies
 * and the snooze state of each, bundles them in a Conv, and run_action picks the branch by the
 * action's name. The branches change the local rows at once and queue operations for the server,
 * tied together by one batch id per request. act opens no transaction of its own, so what becomes
 * of a half-applied request after an error is up to the caller.
 */
#include "actions/act.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>

#include "actions/copies.h"
#include "actions/op_data.h"
#include "actions/trash.h"
#include "convs/conv_id.h"
#include "db/accounts.h"
#include "db/action_rows.h"
#include "db/folders.h"
#include "db/ops.h"
#include "engine/discovery.h"
#include "lib/clock.h"
#include "lib/text.h"

namespace tovrel::actions {
namespace {

using db::ThreadMsg;
using Copies = std::vector<ThreadMsg>;

// Added to the current time for the moves and labels queued here; unlabel queues with the plain
// current time.
constexpr std::int64_t kMoveDelay = 7;

Copies with_roles(const Copies& c, std::initializer_list<std::string_view> roles) {
  Copies out;
  for (const ThreadMsg& m : c) {
    if (std::ranges::find(roles, m.role) != roles.end()) out.push_back(m);
  }
  return out;
}

bool any_role(const Copies& c, std::string_view role) {
  return std::ranges::any_of(c, [&](const ThreadMsg& m) { return m.role == role; });
}

// Rank of a role in a preference list; any other role ranks 9.
int rank_in(std::string_view role, std::initializer_list<std::string_view> order) {
  int i = 0;
  for (std::string_view r : order) {
    if (r == role) return i;
    ++i;
  }
  return 9;
}

bool sent_by(db::Connection& conn, const db::Account& account, const ThreadMsg& m) {
  return db::message_sender_lower(conn, m.id) == to_lower(account.email);
}

// Borrows everything: act builds it for a single run_action call, and its members must outlive
// that call. The copies are a snapshot from before the action, so folder, role and UID keep their
// old values while the rows change.
struct Conv {
  const db::Account& account;
  const std::string& thread;
  const Copies& copies;
  const db::SnoozeState& snooze;
  std::string_view batch;
};

Result<void> end_snooze(db::Connection& conn, const Conv& c) {
  if (!c.snooze.until) return {};
  // Recorded before the state is cleared, because the undo needs the old time and label.
  TOVREL_TRY(record_snooze_undo(conn, c.account.id, c.batch, c.thread, c.snooze.until, c.snooze.label));
  return db::save_snooze_state(conn, c.account.id, c.thread, std::nullopt, "");
}

Result<void> restore(db::Connection& conn, const Conv& c) {
  TOVREL_TRY(end_snooze(conn, c));
  const Copies& all = c.copies;
  if (all.empty()) return {};
  const db::Account& a = c.account;
  // Holds only when no copy is left outside the trash; a conversation with one copy in the inbox
  // and one in the trash goes on to the cases below.
  if (std::ranges::all_of(all, [](const ThreadMsg& m) { return m.role == "trash"; })) {
    Copies own, others;
    // The account's own messages go back to the sent folder, the others to the inbox. Without a
    // sent folder both go to the inbox.
    for (const ThreadMsg& m : all) (sent_by(conn, a, m) ? own : others).push_back(m);
    TOVREL_TRY(move_messages(conn, a, others, {"trash"}, "INBOX", "inbox", c.batch));
    if (a.sent_folder.empty()) {
      TOVREL_TRY(move_messages(conn, a, own, {"trash"}, "INBOX", "inbox", c.batch));
    } else {
      TOVREL_TRY(move_messages(conn, a, own, {"trash"}, a.sent_folder, "sent", c.batch));
    }
    return {};
  }
  // Junk is tested before the inbox: with a copy in each, the junk copy is still moved out.
  if (any_role(all, "junk")) return discard(move_messages(conn, a, all, {"junk"}, "INBOX", "inbox", c.batch));
  if (any_role(all, "inbox")) return {};
  Copies keep;
  for (const ThreadMsg& m : with_roles(all, {"archive", "other"})) {
    // The account's own messages stay where they are, so restoring an archived conversation brings
    // back received mail alone.
    if (!sent_by(conn, a, m)) keep.push_back(m);
  }
  return discard(move_messages(conn, a, keep, {"archive", "other"}, "INBOX", "inbox", c.batch));
}

Result<void> trash(db::Connection& conn, const Conv& c) {
  TOVREL_TRY(end_snooze(conn, c));
  const db::Account& a = c.account;
  const auto trash_box = TOVREL_TRY(db::find_trash_mailbox(conn, a.id));
  if (!trash_box) return fail(fmt::format("{} has no Trash folder", a.name));
  Copies candidates;
  for (const ThreadMsg& m : c.copies) {
    if (m.role != "trash" && m.role != "drafts") candidates.push_back(m);
  }
  if (engine::is_gmail_account(a)) {
    // One copy per message goes to the trash; the others are hidden in place.
    std::map<std::string, std::size_t> kept;  // Message-ID -> index into candidates
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      auto [it, fresh] = kept.try_emplace(candidates[i].message_id, i);
      // The lower rank wins and a tie keeps the earlier copy. With an archive copy (4) at index 0
      // and an inbox copy (0) at index 1 of the same message, index 1 is kept and the archive copy
      // is hidden.
      if (!fresh && rank_in(candidates[i].role, {"inbox", "sent", "junk", "other", "archive"}) <
                        rank_in(candidates[it->second].role, {"inbox", "sent", "junk", "other", "archive"})) {
        it->second = i;
      }
    }
    std::set<std::size_t> keep;
    for (const auto& [mid, i] : kept) keep.insert(i);
    nlohmann::json hidden = nlohmann::json::array();
    Copies rest;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      if (keep.contains(i)) {
        rest.push_back(candidates[i]);
        continue;
      }
      // Notes the role before the loop below overwrites it with "trash"; afterwards the row no
      // longer tells it.
      hidden.push_back({{"id", candidates[i].id}, {"role", candidates[i].role}});
    }
    if (!hidden.empty()) {
      // Hiding changes the role and leaves the folder alone. It is written as a done record and
      // not queued as an operation.
      for (const auto& h : hidden) TOVREL_TRY(db::set_message_role(conn, h["id"].get<std::int64_t>(), "trash"));
      TOVREL_TRY(write_done_record(conn, a.id, c.batch, "hide", op_data_text({{"rows", hidden}})));
    }
    candidates = std::move(rest);
  }
  Copies moving;
  for (const ThreadMsg& m : candidates) {
    // A copy already in the trash folder under another role needs no move.
    if (m.folder != *trash_box) moving.push_back(m);
  }
  // One operation per source folder, since an IMAP UID has meaning only inside its folder. The set
  // is built from the snapshot, so it still holds the UIDs from before move_message_row.
  for (const auto& group : group_by_folder(moving)) {
    std::vector<MovedRow> rows;
    for (const ThreadMsg& m : group) {
      TOVREL_TRY(db::move_message_row(conn, m.id, *trash_box, "trash", unix_time_now()));
      rows.push_back({m.id, m.message_id, m.uid});
    }
    TOVREL_TRY(db::queue_op(conn, a.id, c.batch, "move", group.front().folder, *trash_box, make_uid_set(group),
                            move_record(group.front().role, rows, "trash"), unix_time_now() + kMoveDelay));
  }
  return {};
}

Result<void> label(db::Connection& conn, const Conv& c, std::string_view name) {
  if (name.empty()) return fail("Choose a label");
  const db::Account& a = c.account;
  // Outside Gmail a label is a folder, so labelling moves the copies there; sent, trash, junk and
  // drafts stay put.
  if (!engine::is_gmail_account(a)) {
    return discard(move_messages(conn, a, c.copies, {"inbox", "archive", "other"}, name, "other", c.batch));
  }
  // Copies of one message share its Message-ID. A row without one gets a key of its own, such as
  // "#42", so that two such messages are not taken for one.
  auto key = [](const ThreadMsg& m) { return m.message_id.empty() ? fmt::format("#{}", m.id) : m.message_id; };
  std::set<std::string> labelled;
  for (const ThreadMsg& m : c.copies) {
    if (m.folder == name && m.role == "other") labelled.insert(key(m));
  }
  std::map<std::string, ThreadMsg> sources;  // ascending key order within each folder group
  for (const ThreadMsg& m : c.copies) {
    // A copy without a UID gives the server nothing to copy from. Messages that already carry the
    // label are skipped, so labelling twice adds no second row.
    if (!m.uid || m.role == "trash" || m.role == "drafts" || m.role == "junk" || labelled.contains(key(m))) continue;
    auto [it, fresh] = sources.try_emplace(key(m), m);
    if (!fresh && rank_in(m.role, {"archive", "inbox", "sent", "other"}) <
                      rank_in(it->second.role, {"archive", "inbox", "sent", "other"})) {
      it->second = m;
    }
  }
  Copies kept;
  for (auto& [k, m] : sources) kept.push_back(m);
  for (const auto& group : group_by_folder(kept)) {
    std::vector<MovedRow> rows;
    for (const ThreadMsg& m : group) {
      // The record pairs the id of the new row with the UID of its source.
      rows.push_back({TOVREL_TRY(db::copy_message_row(conn, m.id, name, "other")), m.message_id, m.uid});
    }
    TOVREL_TRY(db::queue_op(conn, a.id, c.batch, "label", group.front().folder, name, make_uid_set(group),
                            move_record(group.front().role, rows, "other"), unix_time_now() + kMoveDelay));
  }
  return {};
}

Result<void> unlabel(db::Connection& conn, const Conv& c, std::string_view name) {
  Copies with_uid;
  for (const ThreadMsg& m : c.copies) {
    if (m.folder != name || m.role != "other") continue;
    if (m.uid) {
      with_uid.push_back(m);
    } else {
      // A copy a pending label op has not made on the server yet: that op goes with it.
      TOVREL_TRY(db::delete_pending_label_ops(conn, c.account.id, m.id));
    }
    // The row goes in both cases; with_uid holds copies, so the UIDs survive for the operation
    // below.
    TOVREL_TRY(db::delete_message(conn, m.id));
  }
  // If no copy had a UID, the server has nothing to remove.
  if (with_uid.empty()) return {};
  return discard(
      db::queue_op(conn, c.account.id, c.batch, "unlabel", name, "", make_uid_set(with_uid), "{}", unix_time_now()));
}

Result<void> run_action(db::Connection& conn, const Conv& c, const ActRequest& req) {
  const std::string& action = req.action;
  const Copies& all = c.copies;
  const db::Account& a = c.account;
  if (action == "pin") {
    if (all.empty()) return {};
    // Flags one copy: the last one in the inbox, or the last of all when none is there. For inbox,
    // inbox, sent that is the second.
    auto inbox = std::ranges::find_if(all.rbegin(), all.rend(), [](const ThreadMsg& m) { return m.role == "inbox"; });
    const ThreadMsg& chosen = inbox != all.rend() ? *inbox : all.back();
    return set_flag(conn, a, {chosen}, "\\Flagged", true, c.batch);
  }
  if (action == "unpin") {
    // Pin flags one copy, but flags may sit on several, so this clears them all.
    Copies chosen;
    std::ranges::copy_if(all, std::back_inserter(chosen), [](const ThreadMsg& m) { return m.flagged; });
    return set_flag(conn, a, chosen, "\\Flagged", false, c.batch);
  }
  if (action == "read") {
    Copies chosen;
    std::ranges::copy_if(all, std::back_inserter(chosen), [](const ThreadMsg& m) { return !m.seen; });
    return set_flag(conn, a, chosen, "\\Seen", true, c.batch);
  }
  if (action == "unread") return mark_thread_unread(conn, a.id, c.thread, c.batch);
  if (action == "done") {
    TOVREL_TRY(end_snooze(conn, c));
    // While a copy is in the inbox, only inbox copies are archived and those in other folders
    // stay. Without one, the "other" copies move instead.
    const std::vector<std::string> from =
        any_role(all, "inbox") ? std::vector<std::string>{"inbox"} : std::vector<std::string>{"other"};
    return discard(move_messages(conn, a, all, from, a.archive_folder, "archive", c.batch));
  }
  if (action == "spam") {
    const std::vector<std::string> from =
        any_role(all, "inbox") ? std::vector<std::string>{"inbox"} : std::vector<std::string>{"archive", "other"};
    return discard(move_messages(conn, a, all, from, a.junk_folder, "junk", c.batch));
  }
  if (action == "trash") return trash(conn, c);
  if (action == "purge") return purge_trash_rows(conn, a.id, all, c.batch);
  if (action == "label") return label(conn, c, req.label);
  if (action == "unlabel") return unlabel(conn, c, req.label);
  if (action == "snooze") {
    // Unlike end_snooze this records the old state even when there was none, so that undoing a
    // first snooze has an entry to go by.
    TOVREL_TRY(record_snooze_undo(conn, a.id, c.batch, c.thread, c.snooze.until, c.snooze.label));
    return db::save_snooze_state(conn, a.id, c.thread, req.until, req.label);
  }
  if (action == "restore") return restore(conn, c);
  return fail(fmt::format("unknown action {}", action));
}

}  // namespace

Result<void> mark_thread_unread(db::Connection& conn, std::int64_t account, std::string_view thread,
                                std::string_view batch) {
  const auto acc = TOVREL_TRY(db::load_account(conn, account));
  if (!acc) return fail("account not found");
  const Copies all = TOVREL_TRY(db::load_thread_messages(conn, account, thread));
  // Searches from the back, so it relies on load_thread_messages giving the oldest first. A thread
  // of sent messages alone is left as it is, and that counts as success.
  auto newest = std::ranges::find_if(all.rbegin(), all.rend(), [](const ThreadMsg& m) { return m.role != "sent"; });
  if (newest == all.rend()) return {};
  return set_flag(conn, *acc, {*newest}, "\\Seen", false, batch);
}

Result<ActOutcome> act(db::Connection& conn, const ActRequest& request) {
  ActOutcome out{db::new_batch_id(), {}};
  // The set reports an account once and in ascending order: conversations of accounts 2, 1, 2 give
  // 1, 2.
  std::set<std::int64_t> accounts;
  for (const std::string& id : request.convs) {
    const convs::ConvRef ref = TOVREL_TRY(convs::parse_conv_id(id));
    const auto account = TOVREL_TRY(db::load_account(conn, ref.account));
    if (!account) return fail("account not found");
    // Loaded inside the loop, so a conversation listed twice is seen the second time as the first
    // pass left it.
    const Copies copies = TOVREL_TRY(db::load_thread_messages(conn, ref.account, ref.thread_id));
    const db::SnoozeState snooze = TOVREL_TRY(db::load_snooze_state(conn, ref.account, ref.thread_id));
    TOVREL_TRY(run_action(conn, Conv{*account, ref.thread_id, copies, snooze, out.batch}, request));
    accounts.insert(ref.account);
  }
  out.accounts.assign(accounts.begin(), accounts.end());
  return out;
}

}  // namespace tovrel::actions
