/*
 * Looks up the account's auth among the OAuth providers; a match returns an access token before
 * the credential store is touched, no match reads the stored password.
 */
#include "engine/login_secret.h"

#include <fmt/format.h>

#include "oauth/providers.h"
#include "oauth/token_cache.h"
#include "platform/secrets.h"

namespace tovrel::engine {

Result<std::string> get_login_secret(const db::Account& account) {
  if (const oauth::OAuthProvider* provider = oauth::find_oauth_provider(account.auth)) {
    return oauth::get_access_token(account.id, account.name, *provider, oauth::TokenCache::kSignIn, std::nullopt);
  }
  std::optional<std::string> password = platform::load_secret(account.id);
  // An auth error makes run_engine wait kSignInRetry, not the growing backoff.
  if (!password) return std::unexpected(Error::auth(fmt::format("{} needs a password", account.name)));
  return std::move(*password);
}

}  // namespace tovrel::engine
