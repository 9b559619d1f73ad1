// A connection of its own to an account's server, for one on-demand call beside the account's
// engine (which keeps its own): signed in with the account's login secret, and logged out when
// the owner is done.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "db/accounts.h"
#include "db/handle.h"
#include "imap/session/session.h"
#include "lib/error.h"

namespace tovrel::fetch {

// The account's row read under the write lock: "account not found" when it has none.
Result<db::Account> load_account_or_fail(db::DbHandle& writer, std::int64_t account_id);

// get_login_secret, then connect_imap; their errors as they stand. Takes no lock.
Result<std::unique_ptr<imap::ImapSession>> connect_account(const db::Account& account);

// LOGOUT, its outcome ignored; the session is closed afterwards.
void log_out(std::unique_ptr<imap::ImapSession> session);

// The raw source of the message with `uid` in `folder`: EXAMINE, then UID FETCH of
// BODY.PEEK[] (the server's \Seen stays as it is). "Message is no longer on the server" when
// no answer carries a body; IMAP errors as the client reports them.
Result<std::string> fetch_uid_body(imap::ImapSession& session, const std::string& folder, std::uint32_t uid);

// The raw RFC 822 source of stored message `id`, from its server copy (db::find_server_copy),
// over a connection opened for this call. The store's write lock is held only for the lookups.
Result<std::string> fetch_raw_message(db::DbHandle& writer, std::int64_t id);

}  // namespace tovrel::fetch
