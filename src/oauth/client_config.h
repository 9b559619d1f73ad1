// The registrations of this application with the OAuth providers.
//
// The client ids and Google's client secret are settings of the build, not texts of the
// program: CMake writes them into a generated source in the build folder (see the top-level
// CMakeLists.txt). A build may lack either registration; that provider then cannot sign in.
// The secret is sent only to Google's token endpoint; it is never logged, shown or stored.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrel::oauth {

struct OAuthClient {
  std::string client_id;
  std::optional<std::string> client_secret;  // Google only; Microsoft is a public client
};

// The registration for the provider id (exact match, like find_oauth_provider); none for any
// other id and for a provider this build has no client id for.
std::optional<OAuthClient> oauth_client_credentials(std::string_view provider_id);

// Per built-in provider, in the table's order: whether this build has a registration. The page
// shows only the sign-in buttons that can work.
struct ProviderAvailability {
  std::string_view id;
  bool available = false;
};
std::vector<ProviderAvailability> oauth_available();

// Tests only: replaces the build's registrations for the rest of the process, keyed by
// provider id (an empty map: none at all). std::nullopt puts the build's values back.
void use_oauth_clients_for_testing(std::optional<std::map<std::string, OAuthClient>> clients);

}  // namespace tovrel::oauth
