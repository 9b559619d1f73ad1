// The row-level steps the conversation actions share: UID sets, flags on copies with their
// `flag` operations, moves and copies between folders with their move records, and the snooze
// undo record. Everything runs on the writer connection inside the caller's transaction; a
// failure is handed back and the caller rolls the whole action back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/accounts.h"
#include "db/action_rows.h"
#include "db/connection.h"

namespace tovrel::actions {

// The UIDs of the copies that have one, in the given order (repeats kept), joined by ",".
std::string make_uid_set(const std::vector<db::ThreadMsg>& copies);

// Groups copies by folder in ascending byte order, keeping the given order within a group.
std::vector<std::vector<db::ThreadMsg>> group_by_folder(const std::vector<db::ThreadMsg>& copies);

// "\Seen" writes `seen`, any other flag `flagged`, on every row of each copy's Message-ID;
// then one `flag` op per folder whose copies have UIDs, due now.
Result<void> set_flag(db::Connection& conn, const db::Account& account, const std::vector<db::ThreadMsg>& copies,
                      std::string_view flag, bool on, std::string_view batch);

// Moves (on Gmail, copies out of the archive) the copies with one of `from_roles` that are not
// in `to_folder` yet; one `move` or `copy` op per source folder, due in 7 seconds. An empty
// destination fails with "{name} has no folder for this action". Answers the copies handled.
Result<std::size_t> move_messages(db::Connection& conn, const db::Account& account,
                                  const std::vector<db::ThreadMsg>& copies, const std::vector<std::string>& from_roles,
                                  std::string_view to_folder, std::string_view to_role, std::string_view batch);

// Writes a done `snooze` op remembering the earlier snooze state, for undo.
Result<void> record_snooze_undo(db::Connection& conn, std::int64_t account, std::string_view batch,
                                std::string_view thread, std::optional<std::int64_t> until, std::string_view label);

// Writes a local-only record (kind `snooze` or `hide`): queued and marked done at once.
Result<void> write_done_record(db::Connection& conn, std::int64_t account, std::string_view batch,
                               std::string_view kind, std::string_view data);

// The success of `r` without its value.
template <class T>
Result<void> discard(Result<T>&& r) {
  if (!r) return std::unexpected(std::move(r).error());
  return {};
}

// "+FLAGS.SILENT (\Seen)" and the like.
std::string store_item(bool on, std::string_view flag);

}  // namespace tovrel::actions
