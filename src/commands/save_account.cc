/*
 * Saves an account in an order that matters: the pending sign-in is taken, the row is saved, the
 * secret is stored, old server state is dropped, and the engine is started. The row precedes the
 * secret because the secret is filed under the id that saving returns. An error in any step up to
 * the secret returns before an engine is touched.
 */
#include "commands/save_account.h"

#include <fmt/format.h>

#include "lib/text.h"
#include "oauth/pending.h"
#include "oauth/providers.h"
#include "oauth/token_cache.h"
#include "platform/secrets.h"

namespace tovrel::commands {
namespace {

bool is_server_change(const db::Account& stored, const db::Account& now) {
  return stored.imap_host != now.imap_host || stored.username != now.username || stored.email != now.email;
}

}  // namespace

Result<std::int64_t> save_account(db::DbHandle& db, engine::Registry& engines, const db::Account& account,
                                  const std::optional<std::string>& password) {
  const oauth::OAuthProvider* provider = oauth::find_oauth_provider(account.auth);
  std::optional<std::string> refresh_token;
  std::string pending_key;
  if (provider != nullptr) {
    pending_key = oauth::pending_key(provider->id, to_lower(trim_ascii_blanks(account.email)));
    refresh_token = oauth::take_pending_refresh_token(pending_key);
    // An account already saved may go on without a new sign-in; its stored secret then stays as it
    // is.
    if (!refresh_token && account.id == 0) return fail(fmt::format("Sign in with {} first", provider->name));
  }

  bool server_change = false;
  std::int64_t id = 0;
  {
    auto guard = db::lock_db(db);
    if (account.id >= 1) {
      // Read before the save below overwrites the row, or there would be nothing to compare with.
      auto stored = TOVREL_TRY(db::load_account(guard.conn(), account.id));
      server_change = stored && is_server_change(*stored, account);
    }
    id = TOVREL_TRY(db::save_account_row(guard.conn(), account));
  }

  // A fresh refresh token wins over a password. An empty password counts as none given and leaves
  // the stored secret alone.
  const std::optional<std::string> secret =
      refresh_token ? refresh_token : (password && !password->empty() ? password : std::nullopt);
  if (secret) {
    if (auto r = platform::store_secret(id, *secret); !r) {
      // Keep the sign-in for the next attempt rather than making the user sign in again.
      if (refresh_token) oauth::put_pending_refresh_token(pending_key, *refresh_token);
      return std::unexpected(std::move(r).error());
    }
    oauth::forget_oauth_tokens(id);
  }

  if (server_change) {
    // The engine of the old server must not write its state back while it is dropped.
    engines.stop(id);
    auto guard = db::lock_db(db);
    db::forget_account_server_state(guard.conn(), id);
  }
  engines.start(id);
  return id;
}

}  // namespace tovrel::commands
