// Which folders of an account a sync round synchronises, in order.
#pragma once

#include <string>
#include <vector>

#include "db/accounts.h"
#include "db/connection.h"
#include "imap/sync/sync_folder.h"

namespace tovrel::engine {

using imap::SyncFolder;

// INBOX first; then the account's sent, archive and junk folders (when set and not INBOX);
// the trash mailbox; then the junk and other mailboxes chosen for synchronisation, by name.
// Store errors leave out the parts they concern. Runs on the writer under the caller's lock.
std::vector<SyncFolder> list_sync_folders(db::Connection& conn, const db::Account& account);

}  // namespace tovrel::engine
