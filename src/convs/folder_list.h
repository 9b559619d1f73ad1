// The account's user folders (label mailboxes) for the sidebar tree and the label picker:
// every mailbox of role `other`, with its last level decoded for display, its nesting depth
// and its conversations with unread mail.
//
// The list is sorted by the lower-cased name (stable, so names equal but for case keep the stored order).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/connection.h"
#include "lib/error.h"

namespace tovrel::convs {

struct FolderEntry {
  std::string name;         // the full server name, as stored (the folder's identity)
  std::string display;      // the last level of the name, decoded
  std::uint64_t depth = 0;  // levels below the top, after an "INBOX" + delimiter prefix
  std::int64_t unread = 0;  // conversations with an unseen message stored in it

  bool operator==(const FolderEntry&) const = default;
};

// An account without user folders, or one that does not exist, has none.
Result<std::vector<FolderEntry>> list_folders(db::Connection& conn, std::int64_t account);

}  // namespace tovrel::convs
