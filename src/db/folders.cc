/*
 * Keeps the local picture of an account's server folders: the `mailboxes` rows that a listing
 * yields, the sync position of each folder in `folders`, and the UIDs and flags of its stored
 * messages. save_folder_state is what creates a `folders` row; the modseq and oldest UID savers
 * only update one, so they have no effect before it. Messages with a NULL uid are local
 * placeholders: the UID and flag queries leave them out, and pruning removes them. Removing
 * messages always goes through delete_messages.
 */
#include "db/folders.h"

#include <algorithm>

#include "db/messages.h"

namespace tovrel::db {
namespace {

// Placeholders go an hour after they were made, unless the server copy came first.
constexpr std::int64_t kPlaceholderLifetime = 3600;

}  // namespace

// Afterwards load_folder_state finds nothing and the modseq and oldest UID read as 0, so the
// folder looks as if it had never been synced.
Result<void> reset_folder(Connection& conn, std::int64_t account, std::string_view folder) {
  TOVREL_TRY(delete_messages(conn, MessageSet::kFolderServerCopies, account, folder));
  auto st = TOVREL_TRY(conn.cached("DELETE FROM folders WHERE account_id=?1 AND name=?2"));
  return st->bind(1, account).bind(2, folder).run();
}

Result<void> delete_message(Connection& conn, std::int64_t message_id) {
  return delete_messages(conn, MessageSet::kOne, message_id);
}

Result<void> save_folder_modseq(Connection& conn, std::int64_t account, std::string_view folder, std::int64_t modseq) {
  auto st = TOVREL_TRY(conn.cached("UPDATE folders SET modseq=?3 WHERE account_id=?1 AND name=?2"));
  return st->bind(1, account).bind(2, folder).bind(3, modseq).run();
}

// On an existing row only role, uidvalidity and last_uid are replaced; modseq and oldest_uid keep
// their values.
Result<void> save_folder_state(Connection& conn, std::int64_t account, std::string_view folder, std::string_view role,
                               std::int64_t uidvalidity, std::int64_t last_uid) {
  auto st = TOVREL_TRY(conn.cached(
      "INSERT INTO folders(account_id,name,role,uidvalidity,last_uid) VALUES(?1,?2,?3,?4,?5)\n"
      "         ON CONFLICT(account_id,name) DO UPDATE SET role=excluded.role,uidvalidity=excluded.uidvalidity,"
      "last_uid=excluded.last_uid"));
  return st->bind(1, account).bind(2, folder).bind(3, role).bind(4, uidvalidity).bind(5, last_uid).run();
}

// A placeholder goes when a message with the same Message-ID and a UID exists in the same folder,
// or when it is too old. With `now` 10000 the limit is 6400: one created at 6399 goes, one created
// at 6400 stays. Either way it is kept while an unfinished operation of the account mentions its
// id.
Result<void> prune_local_placeholders(Connection& conn, std::int64_t account, std::string_view folder,
                                      std::int64_t now) {
  // The ids are gathered first and the statement's scope ends before the deletes, since SQLite
  // leaves it undefined whether a running SELECT sees rows changed under it.
  std::vector<std::int64_t> ids;
  {
    auto st = TOVREL_TRY(conn.cached(
        "SELECT m.id FROM messages m WHERE m.account_id=?1 AND m.folder=?2 AND m.uid IS NULL AND (\n"
        "            EXISTS(SELECT 1 FROM messages x WHERE x.account_id=m.account_id AND x.folder=m.folder AND "
        "x.message_id=m.message_id AND x.uid IS NOT NULL)\n"
        "            OR m.created < ?3)\n"
        "         AND NOT EXISTS(SELECT 1 FROM ops o WHERE o.account_id=m.account_id AND o.done=0 AND o.data LIKE "
        "'%\"id\":' || m.id || '%')"));
    st->bind(1, account).bind(2, folder).bind(3, now - kPlaceholderLifetime);
    while (TOVREL_TRY(st->step())) ids.push_back(st->column_int(0));
  }
  for (std::int64_t id : ids) TOVREL_TRY(delete_message(conn, id));
  return {};
}

// With several trash folders the shortest name wins, then the first in name order: "Trash" is
// chosen over "INBOX/Trash".
Result<std::optional<std::string>> find_trash_mailbox(Connection& conn, std::int64_t account) {
  auto st = TOVREL_TRY(conn.cached(
      "SELECT name FROM mailboxes WHERE account_id=?1 AND role='trash' ORDER BY length(name), name LIMIT 1"));
  if (!TOVREL_TRY(st->bind(1, account).step())) return std::optional<std::string>();
  return std::optional<std::string>(st->column_text(0));
}

Result<std::vector<Mailbox>> list_mailboxes(Connection& conn, std::int64_t account) {
  auto st =
      TOVREL_TRY(conn.cached("SELECT name, role, delim, selectable FROM mailboxes WHERE account_id=?1 ORDER BY name"));
  st->bind(1, account);
  std::vector<Mailbox> out;
  while (TOVREL_TRY(st->step()))
    out.push_back({st->column_text(0), st->column_text(1), st->column_text(2), st->column_int(3) != 0});
  return out;
}

// Makes the stored mailboxes match `listed`, which must be the account's complete listing: a
// stored name missing from it loses its messages, sync state and mailbox row. An empty list
// therefore removes every mailbox of the account.
Result<void> store_listed_mailboxes(Connection& conn, std::int64_t account, const std::vector<Mailbox>& listed) {
  // Names are copied out before the loop below deletes from the same table.
  std::vector<std::string> stored;
  {
    auto st = TOVREL_TRY(conn.cached("SELECT name FROM mailboxes WHERE account_id=?1"));
    st->bind(1, account);
    while (TOVREL_TRY(st->step())) stored.push_back(st->column_text(0));
  }
  for (const std::string& name : stored) {
    const bool still_listed =
        std::any_of(listed.begin(), listed.end(), [&](const Mailbox& m) { return m.name == name; });
    if (still_listed) continue;
    TOVREL_TRY(delete_messages(conn, MessageSet::kFolderOther, account, name));
    for (const char* sql : {
             "DELETE FROM folders WHERE account_id=?1 AND name=?2",
             "DELETE FROM mailboxes WHERE account_id=?1 AND name=?2",
         }) {
      auto st = TOVREL_TRY(conn.cached(sql));
      TOVREL_TRY(st->bind(1, account).bind(2, name).run());
    }
  }
  for (const Mailbox& m : listed) {
    // The upsert does not touch the `sync` column, so a user's choice of folders survives each new
    // listing.
    auto upsert = TOVREL_TRY(
        conn.cached("INSERT INTO mailboxes(account_id,name,role,delim,selectable) VALUES(?1,?2,?3,?4,?5)\n"
                    "             ON CONFLICT(account_id,name) DO UPDATE SET role=excluded.role, delim=excluded.delim, "
                    "selectable=excluded.selectable"));
    TOVREL_TRY(upsert->bind(1, account)
                   .bind(2, m.name)
                   .bind(3, m.role)
                   .bind(4, m.delim)
                   .bind(5, static_cast<std::int64_t>(m.selectable ? 1 : 0))
                   .run());
    // Stored messages follow a folder whose role changed, for example from `other` to `junk`. Rows
    // with another role, such as `inbox`, and placeholders keep theirs, and `role<>?3` spares rows
    // that are already right from a needless write.
    auto follow = TOVREL_TRY(conn.cached(
        "UPDATE messages SET role=?3 WHERE account_id=?1 AND folder=?2 AND role IN ('junk','other') AND role<>?3 "
        "AND uid IS NOT NULL"));
    TOVREL_TRY(follow->bind(1, account).bind(2, m.name).bind(3, m.role).run());
  }
  return {};
}

std::int64_t get_initial_fetch_count(std::string_view role) {
  if (role == "inbox") return 2000;
  if (role == "archive") return 1500;
  if (role == "other") return 1000;
  if (role == "sent") return 800;
  // Every remaining role, such as trash, junk or an unknown one, ends up here.
  return 300;
}

Result<std::optional<FolderState>> load_folder_state(Connection& conn, std::int64_t account, std::string_view folder) {
  auto st = TOVREL_TRY(conn.cached("SELECT uidvalidity,last_uid FROM folders WHERE account_id=?1 AND name=?2"));
  if (!TOVREL_TRY(st->bind(1, account).bind(2, folder).step())) return std::optional<FolderState>();
  return std::optional<FolderState>(
      FolderState{static_cast<std::uint32_t>(st->column_int(0)), static_cast<std::uint32_t>(st->column_int(1))});
}

// A folder without a row answers 0, the same as a stored 0.
Result<std::uint64_t> load_folder_modseq(Connection& conn, std::int64_t account, std::string_view folder) {
  auto st = TOVREL_TRY(conn.cached("SELECT modseq FROM folders WHERE account_id=?1 AND name=?2"));
  if (!TOVREL_TRY(st->bind(1, account).bind(2, folder).step())) return std::uint64_t{0};
  return static_cast<std::uint64_t>(st->column_int(0));
}

Result<std::uint32_t> load_folder_oldest_uid(Connection& conn, std::int64_t account, std::string_view folder) {
  auto st = TOVREL_TRY(conn.cached("SELECT oldest_uid FROM folders WHERE account_id=?1 AND name=?2"));
  if (!TOVREL_TRY(st->bind(1, account).bind(2, folder).step())) return std::uint32_t{0};
  return static_cast<std::uint32_t>(st->column_int(0));
}

Result<void> save_folder_oldest_uid(Connection& conn, std::int64_t account, std::string_view folder,
                                    std::uint32_t uid) {
  auto st = TOVREL_TRY(conn.cached("UPDATE folders SET oldest_uid=?3 WHERE account_id=?1 AND name=?2"));
  // A UID of 0 is stored as 1, so a saved value never reads back as the 0 that
  // load_folder_oldest_uid gives for a folder without a row.
  return st->bind(1, account).bind(2, folder).bind(3, static_cast<std::int64_t>(std::max<std::uint32_t>(uid, 1))).run();
}

Result<std::vector<FlagsRow>> load_folder_flags(Connection& conn, std::int64_t account, std::string_view folder) {
  auto st = TOVREL_TRY(
      conn.cached("SELECT id,uid,seen,flagged FROM messages WHERE account_id=?1 AND folder=?2 AND uid IS NOT NULL"));
  st->bind(1, account).bind(2, folder);
  std::vector<FlagsRow> out;
  while (TOVREL_TRY(st->step())) {
    out.push_back({st->column_int(0), static_cast<std::uint32_t>(st->column_int(1)), st->column_int(2) != 0,
                   st->column_int(3) != 0});
  }
  return out;
}

// Both ends are included: 10 to 20 returns UIDs 10 and 20 as well. A `from` above `to` gives an
// empty list.
Result<std::vector<FlagsRow>> load_folder_flags_between(Connection& conn, std::int64_t account, std::string_view folder,
                                                        std::uint32_t from, std::uint32_t to) {
  auto st = TOVREL_TRY(
      conn.cached("SELECT id,uid,seen,flagged FROM messages WHERE account_id=?1 AND folder=?2 AND uid IS NOT NULL "
                  "AND uid BETWEEN ?3 AND ?4"));
  st->bind(1, account).bind(2, folder).bind(3, static_cast<std::int64_t>(from)).bind(4, static_cast<std::int64_t>(to));
  std::vector<FlagsRow> out;
  while (TOVREL_TRY(st->step())) {
    out.push_back({st->column_int(0), static_cast<std::uint32_t>(st->column_int(1)), st->column_int(2) != 0,
                   st->column_int(3) != 0});
  }
  return out;
}

// The aggregate yields a row even for an empty folder, where min(uid) is NULL; coalesce turns that
// into 0, giving a count of 0 and a lowest UID of 0.
Result<UidSpan> folder_uid_span(Connection& conn, std::int64_t account, std::string_view folder) {
  auto st = TOVREL_TRY(
      conn.cached("SELECT count(*),coalesce(min(uid),0) FROM messages WHERE account_id=?1 AND folder=?2 AND uid IS NOT "
                  "NULL"));
  st->bind(1, account).bind(2, folder);
  UidSpan out;
  if (TOVREL_TRY(st->step())) out = {st->column_int(0), static_cast<std::uint32_t>(st->column_int(1))};
  return out;
}

// `after` itself is excluded, so passing the last known UID returns only later ones.
Result<std::set<std::uint32_t>> folder_uids_above(Connection& conn, std::int64_t account, std::string_view folder,
                                                  std::uint32_t after) {
  auto st = TOVREL_TRY(
      conn.cached("SELECT uid FROM messages WHERE account_id=?1 AND folder=?2 AND uid IS NOT NULL AND uid > ?3"));
  st->bind(1, account).bind(2, folder).bind(3, static_cast<std::int64_t>(after));
  std::set<std::uint32_t> out;
  while (TOVREL_TRY(st->step())) out.insert(static_cast<std::uint32_t>(st->column_int(0)));
  return out;
}

std::set<std::uint32_t> uid_set_of(const std::vector<FlagsRow>& rows) {
  std::set<std::uint32_t> out;
  for (const auto& r : rows) out.insert(r.uid);
  return out;
}

// Mailboxes that cannot be selected are left out even when marked for sync.
Result<std::set<std::string>> list_mailboxes_chosen_for_sync(Connection& conn, std::int64_t account) {
  auto st = TOVREL_TRY(conn.cached("SELECT name FROM mailboxes WHERE account_id=?1 AND sync=1 AND selectable=1"));
  st->bind(1, account);
  std::set<std::string> out;
  while (TOVREL_TRY(st->step())) out.insert(st->column_text(0));
  return out;
}

// A plain insert: a name the account already has is a constraint error, not an update. `sync` and
// `selectable` take the table's defaults. The row lasts only while store_listed_mailboxes finds
// the name in the listings it is given.
Result<void> insert_label_mailbox(Connection& conn, std::int64_t account, std::string_view name,
                                  std::string_view delim) {
  auto st = TOVREL_TRY(conn.cached("INSERT INTO mailboxes(account_id, name, role, delim) VALUES(?1, ?2, 'other', ?3)"));
  return st->bind(1, account).bind(2, name).bind(3, delim).run();
}

}  // namespace tovrel::db
