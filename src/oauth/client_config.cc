#include "oauth/client_config.h"

#include <mutex>

#include "oauth/build_registrations.h"
#include "oauth/providers.h"

namespace tovrel::oauth {
namespace {

struct TestClients {
  std::mutex mu;
  std::optional<std::map<std::string, OAuthClient>> clients;  // guarded by mu
};

TestClients& test_clients() {
  static TestClients t;
  return t;
}

std::optional<OAuthClient> built_in(std::string_view provider_id) {
  if (provider_id == "google" && !build::kGoogleClientId.empty()) {
    OAuthClient c{std::string(build::kGoogleClientId), std::nullopt};
    if (!build::kGoogleClientSecret.empty()) c.client_secret = std::string(build::kGoogleClientSecret);
    return c;
  }
  if (provider_id == "microsoft" && !build::kMicrosoftClientId.empty()) {
    return OAuthClient{std::string(build::kMicrosoftClientId), std::nullopt};
  }
  return std::nullopt;
}

}  // namespace

std::optional<OAuthClient> oauth_client_credentials(std::string_view provider_id) {
  if (find_oauth_provider(provider_id) == nullptr) return std::nullopt;
  {
    TestClients& t = test_clients();
    std::lock_guard lock(t.mu);
    if (t.clients) {
      auto it = t.clients->find(std::string(provider_id));
      if (it == t.clients->end() || it->second.client_id.empty()) return std::nullopt;
      return it->second;
    }
  }
  return built_in(provider_id);
}

std::vector<ProviderAvailability> oauth_available() {
  std::vector<ProviderAvailability> out;
  for (const OAuthProvider& p : oauth_providers()) out.push_back({p.id, oauth_client_credentials(p.id).has_value()});
  return out;
}

void use_oauth_clients_for_testing(std::optional<std::map<std::string, OAuthClient>> clients) {
  TestClients& t = test_clients();
  std::lock_guard lock(t.mu);
  t.clients = std::move(clients);
}

}  // namespace tovrel::oauth
