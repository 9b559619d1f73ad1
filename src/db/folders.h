// The account's server folders: `mailboxes` lists every folder the server announced with its
// role and delimiter, `folders` keeps the synchronisation state of each synchronised folder.
// All operations take the writer connection under the write lock held by the caller, and
// return the store error of the statement that failed.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"

namespace tovrel::db {

struct Mailbox {
  std::string name;
  std::string role;
  std::string delim;
  // False for a folder listed \Noselect or \NonExistent: it holds no messages of its own (a
  // parent of nested folders, say) and is kept for the folder tree only, never selected.
  bool selectable = true;

  bool operator==(const Mailbox&) const = default;
};

// Forgets a folder's server copies (and their search rows) and its state, after its
// UIDVALIDITY changed. Local rows without a UID stay.
Result<void> reset_folder(Connection& conn, std::int64_t account, std::string_view folder);

// Deletes one message with its search row.
Result<void> delete_message(Connection& conn, std::int64_t message_id);

// Stores the folder's HIGHESTMODSEQ; nothing when the folder has no state row yet.
Result<void> save_folder_modseq(Connection& conn, std::int64_t account, std::string_view folder, std::int64_t modseq);

// Inserts or updates the folder's role, UIDVALIDITY and last UID; modseq and oldest_uid keep
// their values (their defaults on a new row).
Result<void> save_folder_state(Connection& conn, std::int64_t account, std::string_view folder, std::string_view role,
                               std::int64_t uidvalidity, std::int64_t last_uid);

// Deletes the folder's local placeholders (rows without UID) whose server copy has arrived or
// that are more than an hour old, unless an unfinished operation names them. `now` is Unix
// seconds.
Result<void> prune_local_placeholders(Connection& conn, std::int64_t account, std::string_view folder,
                                      std::int64_t now);

// The account's trash mailbox: the shortest name with the role trash, ties by name.
Result<std::optional<std::string>> find_trash_mailbox(Connection& conn, std::int64_t account);

// The account's mailboxes in name order.
Result<std::vector<Mailbox>> list_mailboxes(Connection& conn, std::int64_t account);

// Records a label the user made: role other, the table's default sync.
Result<void> insert_label_mailbox(Connection& conn, std::int64_t account, std::string_view name,
                                  std::string_view delim);

// The names of the account's mailboxes the user chose for synchronisation; folders that
// cannot be selected are never among them.
Result<std::set<std::string>> list_mailboxes_chosen_for_sync(Connection& conn, std::int64_t account);

// Makes `mailboxes` the folders the server listed: a folder no longer listed loses its row,
// its state and its "other" messages (with their search rows); each listed one is inserted or
// updated, and the stored server copies of junk or other folders take its role.
Result<void> store_listed_mailboxes(Connection& conn, std::int64_t account, const std::vector<Mailbox>& listed);

// A synchronised folder's UIDVALIDITY and the highest UID stored from it.
struct FolderState {
  std::uint32_t uidvalidity = 0;
  std::uint32_t last_uid = 0;

  bool operator==(const FolderState&) const = default;
};

// One stored server copy's flags.
struct FlagsRow {
  std::int64_t id = 0;
  std::uint32_t uid = 0;
  bool seen = false;
  bool flagged = false;
};

// The folder's state; none when it was never synchronised (or was reset).
Result<std::optional<FolderState>> load_folder_state(Connection& conn, std::int64_t account, std::string_view folder);

// The folder's stored HIGHESTMODSEQ; 0 when none is stored or the folder has no state.
Result<std::uint64_t> load_folder_modseq(Connection& conn, std::int64_t account, std::string_view folder);

// The lowest UID from which the backfill has looked at everything upwards: 0 when it has not
// started (or the folder has no state), 1 when the folder is complete.
Result<std::uint32_t> load_folder_oldest_uid(Connection& conn, std::int64_t account, std::string_view folder);

// Stores the backfill's lowest UID (0 is stored as 1); nothing when the folder has no state.
Result<void> save_folder_oldest_uid(Connection& conn, std::int64_t account, std::string_view folder, std::uint32_t uid);

// The folder's stored server copies (rows with a UID), in row order.
Result<std::vector<FlagsRow>> load_folder_flags(Connection& conn, std::int64_t account, std::string_view folder);

// Those of them whose UID lies in [from, to], in row order.
Result<std::vector<FlagsRow>> load_folder_flags_between(Connection& conn, std::int64_t account, std::string_view folder,
                                                        std::uint32_t from, std::uint32_t to);

// How many stored server copies a folder holds and the lowest of their UIDs (0 when none), as
// the flag pass needs them to choose its way before it reads any row.
struct UidSpan {
  std::int64_t rows = 0;
  std::uint32_t lowest = 0;
};
Result<UidSpan> folder_uid_span(Connection& conn, std::int64_t account, std::string_view folder);

// The UIDs of the folder's stored server copies above `after`.
Result<std::set<std::uint32_t>> folder_uids_above(Connection& conn, std::int64_t account, std::string_view folder,
                                                  std::uint32_t after);

// The UIDs of `rows`.
std::set<std::uint32_t> uid_set_of(const std::vector<FlagsRow>& rows);

// How many of the newest messages a folder's first synchronisation fetches, by role.
std::int64_t get_initial_fetch_count(std::string_view role);

}  // namespace tovrel::db
