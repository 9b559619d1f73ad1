// The secret an account signs in with, to IMAP and to SMTP alike: its password from the
// credential store, or a current OAuth access token. It lives with the engine because it reads
// the account record; the credential store and the token caches keep their own locks.
#pragma once

#include <string>

#include "db/accounts.h"
#include "lib/error.h"

namespace tovrel::engine {

// For an account whose `auth` names an OAuth provider: what get_access_token gives (the
// sign-in cache, no scope), its errors included. Otherwise the stored password; when it
// cannot be read, a missing entry included, the sign-in error "{name} needs a password".
// The secret is answered as stored, never trimmed.
Result<std::string> get_login_secret(const db::Account& account);

}  // namespace tovrel::engine
