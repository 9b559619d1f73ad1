#include "commands/save_account.h"

#include <fmt/format.h>

#include "engine/registry.h"
#include "lib/text.h"
#include "oauth/pending.h"
#include "oauth/providers.h"
#include "oauth/token_cache.h"
#include "platform/secrets.h"

namespace tovrel::commands {
namespace {

std::string_view trim(std::string_view s) {
  const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

bool is_server_change(const db::Account& stored, const db::Account& now) {
  return stored.imap_host != now.imap_host || stored.username != now.username || stored.email != now.email;
}

// Drops the account's mail, folder state and queued operations, each step on its own and
// its failure ignored, so the engine starts on the new server from nothing.
void forget_server_state(AppState& state, std::int64_t id) {
  auto guard = db::lock_db(*state.db);
  for (const char* sql : {"DELETE FROM msg_fts WHERE rowid IN (SELECT id FROM messages WHERE account_id=?1)",
                          "DELETE FROM messages WHERE account_id=?1", "DELETE FROM folders WHERE account_id=?1",
                          "DELETE FROM ops WHERE account_id=?1"}) {
    if (auto st = guard->cached(sql)) (void)(*st)->bind(1, id).run();
  }
  (void)db::save_special_folders(guard.conn(), id, "", "", "", "");
}

}  // namespace

Result<std::int64_t> save_account(const std::shared_ptr<AppState>& state, const db::Account& account,
                                  const std::optional<std::string>& password) {
  const oauth::OAuthProvider* provider = oauth::find_oauth_provider(account.auth);
  std::optional<std::string> refresh_token;
  std::string pending_key;
  if (provider != nullptr) {
    pending_key = oauth::pending_key(provider->id, to_lower(trim(account.email)));
    refresh_token = oauth::take_pending_refresh_token(pending_key);
    if (!refresh_token && account.id == 0) return fail(fmt::format("Sign in with {} first", provider->name));
  }

  bool server_change = false;
  std::int64_t id = 0;
  {
    auto guard = db::lock_db(*state->db);
    if (account.id >= 1) {
      auto stored = TOVREL_TRY(db::load_account(guard.conn(), account.id));
      server_change = stored && is_server_change(*stored, account);
    }
    id = TOVREL_TRY(db::save_account_row(guard.conn(), account));
  }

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
    engine::stop_engine(*state, id);
    forget_server_state(*state, id);
  }
  engine::start_engine(state, id);
  return id;
}

}  // namespace tovrel::commands
