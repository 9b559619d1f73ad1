// Folder discovery on a fresh session: the server's folders with their roles into
// `mailboxes`, the account's special folders, and an archive folder when the server has none.
#pragma once

#include "db/accounts.h"
#include "db/handle.h"
#include "engine/mail_session.h"

namespace tovrel::engine {

// Gmail keeps all mail in one folder and marks its own folders; it is told by the provider
// preset or by the IMAP host.
bool is_gmail_account(const db::Account& account);

// Lists, decides the roles, creates and subscribes a missing archive folder, and stores the
// result. The special-folder columns are written only while the account has no archive
// folder configured. A folder that cannot be created is logged and discovery goes on without
// an archive folder.
Result<void> discover_folders(db::DbHandle& db, MailSession& session, const db::Account& account);

}  // namespace tovrel::engine
