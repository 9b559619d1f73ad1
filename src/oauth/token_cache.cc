/*
 * Answers access tokens from memory and refreshes those that are absent or close to expiry. On a
 * miss, get_access_token loads the account's refresh token from the platform's secret store, sends
 * it through request_token, stores a rotated one and caches the new access token with its absolute
 * expiry. Later calls for the same account and cache then need neither the secret store nor the
 * network until the margin is reached.
 */
#include "oauth/token_cache.h"

#include <fmt/format.h>

#include <cstdint>
#include <map>
#include <mutex>

#include "lib/clock.h"
#include "lib/log.h"
#include "oauth/client_config.h"
#include "platform/secrets.h"

namespace tovrel::oauth {
namespace {

constexpr std::string_view kLogTarget = "tovrel_lib::oauth";

struct CachedToken {
  std::string access_token;
  std::int64_t expires_at = 0;  // Unix seconds
};

struct Cache {
  std::mutex mu;
  std::map<std::int64_t, CachedToken> entries;  // guarded by mu
};

// The statics are built on first use, which C++ makes thread-safe. Scope is no part of the key, so
// callers must keep to one scope per cache; otherwise a token made for another scope would be
// answered.
Cache& cache_of(TokenCache which) {
  static Cache sign_in;
  static Cache send;
  return which == TokenCache::kSignIn ? sign_in : send;
}

// The expiry test runs in 128 bits because expires_at may be as low as INT64_MIN, where
// subtracting the margin would overflow 64 bits.
std::optional<std::string> lookup(TokenCache which, std::int64_t account_id, std::int64_t now) {
  Cache& c = cache_of(which);
  std::lock_guard lock(c.mu);
  auto it = c.entries.find(account_id);
  // Reused only while more than the margin remains: 121 s left is used, 120 s is refreshed.
  if (it != c.entries.end() &&
      static_cast<__int128>(now) < static_cast<__int128>(it->second.expires_at) - kExpiryMarginSeconds) {
    // The copy is made before the lock is released, so a later insertion or removal cannot affect
    // it.
    return it->second.access_token;
  }
  return std::nullopt;
}

void insert(TokenCache which, std::int64_t account_id, CachedToken token) {
  Cache& c = cache_of(which);
  std::lock_guard lock(c.mu);
  c.entries.insert_or_assign(account_id, std::move(token));
}

void erase(TokenCache which, std::int64_t account_id) {
  Cache& c = cache_of(which);
  std::lock_guard lock(c.mu);
  c.entries.erase(account_id);
}

}  // namespace

Result<std::string> get_access_token(std::int64_t account_id, std::string_view account_name,
                                     const OAuthProvider& provider, TokenCache cache,
                                     std::optional<std::string_view> scope) {
  return get_access_token(account_id, account_name, provider, cache, scope, unix_time_now());
}

Result<std::string> get_access_token(std::int64_t account_id, std::string_view account_name,
                                     const OAuthProvider& provider, TokenCache cache,
                                     std::optional<std::string_view> scope, std::int64_t now, HttpLimits limits) {
  if (auto cached = lookup(cache, account_id, now)) return *cached;

  // request_token makes the same check but answers a plain error; made here, it becomes a sign-in
  // error.
  if (!oauth_client_credentials(provider.id)) {
    return std::unexpected(Error::auth(fmt::format("Sign in with {} is not set up in this build", provider.name)));
  }
  const std::optional<std::string> stored = platform::load_secret(account_id);
  if (!stored) return std::unexpected(Error::auth(fmt::format("{} needs a new sign-in", account_name)));

  const TokenResponse answer =
      TOVREL_TRY(request_token(provider, {{"refresh_token", *stored}, {"grant_type", "refresh_token"}}, scope, limits));
  if (answer.error) {
    const std::string& why = answer.error_description ? *answer.error_description : *answer.error;
    return std::unexpected(Error::auth(fmt::format("{} needs a new sign-in ({})", account_name, why)));
  }
  if (!answer.access_token) return fail(fmt::format("{} returned no access token", provider.name));

  // Microsoft may rotate the refresh token on every refresh; Google answers none and the
  // stored one stays valid.
  if (answer.refresh_token && *answer.refresh_token != *stored) {
    if (auto r = platform::store_secret(account_id, *answer.refresh_token); !r) {
      // The old token may stop working once the provider has rotated it; say so, so that a
      // later "needs a new sign-in" can be traced back here.
      log::warn(kLogTarget, "account {}: could not store the new refresh token: {}", account_id, error_text(r.error()));
    }
  }

  const std::int64_t lifetime = answer.expires_in ? *answer.expires_in : kDefaultLifetimeSeconds;
  std::int64_t expires_at = 0;
  // An overflowing sum is clamped: now 1000 with lifetime INT64_MAX gives INT64_MAX. Short
  // lifetimes are cached as they are but not reused: now 1000 and lifetime 60 give 1060, and 1000
  // < 1060 - 120 is false, so the next call refreshes.
  if (__builtin_add_overflow(now, lifetime, &expires_at)) expires_at = lifetime > 0 ? INT64_MAX : INT64_MIN;
  insert(cache, account_id, CachedToken{*answer.access_token, expires_at});
  return *answer.access_token;
}

// Each erase takes its own cache's lock, so the two locks are never held together.
void forget_oauth_tokens(std::int64_t account_id) {
  erase(TokenCache::kSignIn, account_id);
  erase(TokenCache::kSend, account_id);
}

}  // namespace tovrel::oauth
