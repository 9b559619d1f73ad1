#include "engine/sync_folders.h"

#include <algorithm>
#include <set>

#include "db/folders.h"
#include "lib/text.h"

namespace tovrel::engine {
namespace {

bool listed(const std::vector<SyncFolder>& list, const std::string& name) {
  return std::any_of(list.begin(), list.end(), [&](const SyncFolder& f) { return f.name == name; });
}

std::set<std::string> chosen_for_sync(db::Connection& conn, std::int64_t account) {
  std::set<std::string> out;
  auto st = conn.cached("SELECT name FROM mailboxes WHERE account_id=?1 AND sync=1");
  if (!st) return out;
  (*st)->bind(1, account);
  while (true) {
    auto row = (*st)->step();
    if (!row) return {};
    if (!*row) return out;
    out.insert((*st)->column_text(0));
  }
}

}  // namespace

std::vector<SyncFolder> list_sync_folders(db::Connection& conn, const db::Account& account) {
  std::vector<SyncFolder> list{{"INBOX", "inbox"}};
  for (const auto& [name, role] : {std::pair{&account.sent_folder, "sent"}, std::pair{&account.archive_folder, "archive"},
                                   std::pair{&account.junk_folder, "junk"}}) {
    if (!name->empty() && !iequals_ascii(*name, "INBOX")) list.push_back({*name, role});
  }
  if (auto trash = db::find_trash_mailbox(conn, account.id); trash && *trash && !listed(list, **trash))
    list.push_back({**trash, "trash"});
  const auto chosen = chosen_for_sync(conn, account.id);
  if (auto boxes = db::list_mailboxes(conn, account.id)) {
    for (const auto& box : *boxes) {
      if (chosen.count(box.name) == 1 && !listed(list, box.name) && (box.role == "junk" || box.role == "other"))
        list.push_back({box.name, box.role});
    }
  }
  return list;
}

}  // namespace tovrel::engine
