// The two OAuth providers Tovrel signs in with, as one fixed table.
//
// The column `auth` of an account holds a provider id ("google", "microsoft") for an OAuth
// account and anything else for a password account; find_oauth_provider is the one test of
// which an account is.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tovrel::oauth {

struct OAuthProvider {
  std::string_view id;             // the value of accounts.auth, and what the page passes
  std::string_view name;           // shown in messages ("Sign in with Google ...")
  std::string_view auth_url;       // authorization endpoint, opened in the browser
  std::string_view token_url;      // token endpoint: code exchange and refresh
  std::string_view scope;          // asked for in the authorization URL
  std::string_view auth_params;    // appended unchanged to the authorization URL
  std::string_view redirect_host;  // host of the loopback redirect URI
  // Sent with a token request that names no scope of its own; none for Google, whose token
  // requests carry no scope.
  std::optional<std::string_view> token_scope;
};

// google, then microsoft.
std::span<const OAuthProvider> oauth_providers();

// The provider whose id equals `id` exactly (no case folding, no trimming), else nullptr.
// The record lives for the whole process.
const OAuthProvider* find_oauth_provider(std::string_view id);

// Tests only: points the provider's two endpoints at a local stub for the rest of the
// process. Empty texts put back the real endpoints. Call it before other threads use the
// providers; the table is not locked.
void use_oauth_endpoints_for_testing(std::string_view provider_id, std::string auth_url, std::string token_url);

}  // namespace tovrel::oauth
