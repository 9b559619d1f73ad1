#include "convs/folder_list.h"

#include <algorithm>

#include "convs/mailbox_name.h"
#include "db/folder_counts.h"
#include "db/folders.h"
#include "lib/text.h"

namespace tovrel::convs {

Result<std::vector<FolderEntry>> list_folders(db::Connection& conn, std::int64_t account) {
  const auto unread = TOVREL_TRY(db::count_unread_label_conversations(conn, account));
  std::vector<std::pair<std::string, FolderEntry>> keyed;  // lower-cased name, entry
  for (const db::Mailbox& m : TOVREL_TRY(db::list_mailboxes(conn, account))) {
    if (m.role != "other") continue;
    const std::string delim = m.delim.empty() ? "/" : m.delim;
    std::string_view rest = m.name;
    if (const std::string prefix = "INBOX" + delim; rest.starts_with(prefix)) rest.remove_prefix(prefix.size());
    FolderEntry e;
    e.name = m.name;
    std::size_t last = 0;
    for (std::size_t at = rest.find(delim); at != std::string_view::npos; at = rest.find(delim, last)) {
      ++e.depth;
      last = at + delim.size();
    }
    e.display = decode_mailbox_name(rest.substr(last));
    auto it = unread.find(m.name);
    e.unread = it == unread.end() ? 0 : it->second;
    keyed.emplace_back(to_lower(m.name), std::move(e));
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<FolderEntry> out;
  for (auto& [key, e] : keyed) out.push_back(std::move(e));
  return out;
}

}  // namespace tovrel::convs
