/*
 * Builds a round's folder list from the account row and the stored mailboxes. Order matters:
 * sync_round works from the front and takes its reference modseq from the first folder it
 * synchronises.
 */
#include "engine/sync_folders.h"

#include <algorithm>
#include <set>

#include "db/folders.h"
#include "lib/text.h"

namespace tovrel::engine {
namespace {

// Compares names byte for byte; only INBOX is matched without regard to case.
bool listed(const std::vector<SyncFolder>& list, const std::string& name) {
  return std::any_of(list.begin(), list.end(), [&](const SyncFolder& f) { return f.name == name; });
}

}  // namespace

std::vector<SyncFolder> list_sync_folders(db::Connection& conn, const db::Account& account) {
  std::vector<SyncFolder> list{{"INBOX", "inbox"}};
  for (const auto& [name, role] :
       {std::pair{&account.sent_folder, "sent"}, std::pair{&account.archive_folder, "archive"},
        std::pair{&account.junk_folder, "junk"}}) {
    if (!name->empty() && !iequals_ascii(*name, "INBOX")) list.push_back({*name, role});
  }
  // The outer test covers a store error, the inner one an account with no trash mailbox.
  if (auto trash = db::find_trash_mailbox(conn, account.id); trash && *trash && !listed(list, **trash))
    list.push_back({**trash, "trash"});
  const auto chosen = db::list_mailboxes_chosen_for_sync(conn, account.id).value_or(std::set<std::string>{});
  if (auto boxes = db::list_mailboxes(conn, account.id)) {
    for (const auto& box : *boxes) {
      // A chosen mailbox that is already listed, say as the archive, is not added twice.
      if (chosen.count(box.name) == 1 && !listed(list, box.name) && (box.role == "junk" || box.role == "other"))
        list.push_back({box.name, box.role});
    }
  }
  return list;
}

}  // namespace tovrel::engine
