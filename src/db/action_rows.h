// The message and snooze rows that the conversation actions, their undo, emptying the trash
// and the snooze wake-up timer change. Every call runs on the writer connection inside the
// caller's transaction; nothing here begins or commits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"

namespace tovrel::db {

// One stored copy of a message of a conversation as the actions read it.
struct ThreadMsg {
  std::int64_t id = 0;
  std::string folder;
  std::string role;
  std::optional<std::uint32_t> uid;  // none while the copy is a local row
  std::string message_id;
  bool seen = false;
  bool flagged = false;
  std::int64_t date = 0;

  bool operator==(const ThreadMsg&) const = default;
};

// The conversation's copies, oldest first (ties by row id).
Result<std::vector<ThreadMsg>> load_thread_messages(Connection& conn, std::int64_t account, std::string_view thread);
// The account's copies whose role is trash, in the store's row order.
Result<std::vector<ThreadMsg>> load_trash_messages(Connection& conn, std::int64_t account);

// Which flag column set_message_flag writes.
enum class FlagColumn { kSeen, kFlagged };
// Sets the flag on every row of the account with this Message-ID.
Result<void> set_message_flag(Connection& conn, std::int64_t account, std::string_view message_id, FlagColumn column,
                              bool on);
// Sets the flag on every copy of the message that lies in `folder` with `uid`.
Result<void> set_flag_by_uid(Connection& conn, std::int64_t account, std::string_view folder, std::int64_t uid,
                             FlagColumn column, bool on);

// The account's rows of this Message-ID with the value of the flag column, by row id.
struct RowFlag {
  std::int64_t id = 0;
  bool on = false;
};
Result<std::vector<RowFlag>> load_message_flag(Connection& conn, std::int64_t account, std::string_view message_id,
                                               FlagColumn column);
// Sets the flag column of one row.
Result<void> set_row_flag(Connection& conn, std::int64_t id, FlagColumn column, bool on);

// Moves one row to another folder and role; it loses its UID and `created` becomes `now`.
Result<void> move_message_row(Connection& conn, std::int64_t id, std::string_view folder, std::string_view role,
                              std::int64_t now);
// Puts a row back into a folder with its role and UID (none writes NULL), `created` unchanged.
Result<void> restore_message_row(Connection& conn, std::int64_t id, std::string_view folder, std::string_view role,
                                 std::optional<std::uint32_t> uid);
// A moved-back row without UID (undo of a done move), `created` unchanged.
Result<void> place_message_row(Connection& conn, std::int64_t id, std::string_view folder, std::string_view role);
// Sets the role of one row.
Result<void> set_message_role(Connection& conn, std::int64_t id, std::string_view role);
// Sets the role of one row back from trash; a row no longer in the trash role stays.
Result<void> unhide_message_row(Connection& conn, std::int64_t id, std::string_view role);
// A new row repeating row `id` in `folder` with `role`, without UID and without a search row.
Result<std::int64_t> copy_message_row(Connection& conn, std::int64_t id, std::string_view folder,
                                      std::string_view role);

// lower(from_email) of the row; the empty text when it cannot be read.
std::string message_sender_lower(Connection& conn, std::int64_t id);

// A server copy (with UID) of the message in `folder`, as (row id, uid).
struct FoundCopy {
  std::int64_t id = 0;
  std::optional<std::uint32_t> uid;
};
std::optional<FoundCopy> find_server_copy(Connection& conn, std::int64_t account, std::string_view folder,
                                          std::string_view message_id);
// A copy of the message in the label mailbox `folder` with role other.
std::optional<FoundCopy> find_label_copy(Connection& conn, std::int64_t account, std::string_view folder,
                                         std::string_view message_id);

// The snooze state of a conversation: no row gives no time and the empty label.
struct SnoozeState {
  std::optional<std::int64_t> until;
  std::string label;
};
Result<SnoozeState> load_snooze_state(Connection& conn, std::int64_t account, std::string_view thread);
// Upserts snooze_until and snooze_label; bumped_at is kept (a new row takes its default).
Result<void> save_snooze_state(Connection& conn, std::int64_t account, std::string_view thread,
                               std::optional<std::int64_t> until, std::string_view label);

// A conversation whose snooze time has come.
struct DueSnooze {
  std::int64_t account = 0;
  std::string thread;
};
Result<std::vector<DueSnooze>> load_due_snoozes(Connection& conn, std::int64_t now);
// Clears the snooze and stamps bumped_at with `now`.
Result<void> wake_snooze(Connection& conn, std::int64_t account, std::string_view thread, std::int64_t now);

}  // namespace tovrel::db
