// Access tokens of OAuth accounts, made from the stored refresh token and kept in memory
// until shortly before they expire.
//
// Two process-wide caches, account id -> (access token, expiry in Unix seconds), each behind
// its own mutex that is held for one lookup or one insertion and never across a request:
//   kSignIn  IMAP and SMTP tokens (get_login_secret);
//   kSend    Microsoft Graph send tokens (the outbox sender, with kGraphSendScope).
// Refreshes are not serialised: two tasks that need the same account's token at once may both
// refresh, and the later insertion stays. Entries are never dropped by age; an expired entry
// stays until it is replaced or forgotten.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/error.h"
#include "oauth/providers.h"
#include "oauth/token_request.h"

namespace tovrel::oauth {

enum class TokenCache { kSignIn, kSend };

inline constexpr std::string_view kGraphSendScope = "https://graph.microsoft.com/Mail.Send offline_access";

// A cached token is used while more than this many seconds of it remain.
inline constexpr std::int64_t kExpiryMarginSeconds = 120;
// The lifetime assumed when the answer gives no expires_in.
inline constexpr std::int64_t kDefaultLifetimeSeconds = 3600;

// An access token for the account: the cached one while more than 120 s of it remain, else a
// new one from a refresh with the stored refresh token. `account_name` is the account's name
// as messages show it.
//
// Sign-in errors (Error::auth): "Sign in with {} is not set up in this build" (provider name),
// "{} needs a new sign-in" (no stored refresh token), "{} needs a new sign-in ({})" (the
// endpoint answered `error`). Plain errors: the request's own, and "{} returned no access
// token". A failed refresh changes neither the cache nor the stored refresh token.
//
// A rotated refresh token is stored in place of the old one; when that write fails the
// refresh still answers its access token and a warning is logged (never the token).
Result<std::string> get_access_token(std::int64_t account_id, std::string_view account_name,
                                     const OAuthProvider& provider, TokenCache cache,
                                     std::optional<std::string_view> scope);

// The same with "now" (Unix seconds) given by the caller, and the request's time limits.
Result<std::string> get_access_token(std::int64_t account_id, std::string_view account_name,
                                     const OAuthProvider& provider, TokenCache cache,
                                     std::optional<std::string_view> scope, std::int64_t now, HttpLimits limits = {});

// Drops the account's entry from the sign-in cache, then from the send cache, so its next
// sign-in refreshes at once. Not an error when there is none.
void forget_oauth_tokens(std::int64_t account_id);

}  // namespace tovrel::oauth
