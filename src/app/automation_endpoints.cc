#include "app/automation_endpoints.h"

#include <charconv>
#include <cstdlib>
#include <map>
#include <string_view>

#include "oauth/client_config.h"
#include "oauth/providers.h"
#include "platform/dns.h"

namespace tovrel::app {
namespace {

// Set once on the main thread before the shell starts, read afterwards.
std::optional<UpdateSource> g_update_source;

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// "ADDRESS:PORT" split at its last colon (an IPv6 literal keeps its own colons).
std::optional<platform::DnsServer> dns_server_of(std::string_view text) {
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const std::string_view port_text = text.substr(colon + 1);
  unsigned port = 0;
  auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  if (ec != std::errc() || end != port_text.data() + port_text.size() || port == 0 || port > 65535) return std::nullopt;
  return platform::DnsServer{std::string(text.substr(0, colon)), static_cast<std::uint16_t>(port)};
}

}  // namespace

void use_test_endpoints_from_environment(bool automation) {
  if (!automation) return;
  if (auto server = dns_server_of(variable("TOVREL_TEST_DNS_SERVER"))) {
    // An empty path is never readable, so every lookup asks the fallback list: this server.
    platform::use_dns_settings({.resolv_conf = {}, .resolv_conf_port = 53, .fallback = {*server}});
  }
  const std::string manifest = variable("TOVREL_TEST_UPDATE_MANIFEST"), key = variable("TOVREL_TEST_UPDATE_KEY");
  if (!manifest.empty() && !key.empty()) g_update_source = UpdateSource{manifest, key};
  const std::string origin = variable("TOVREL_TEST_OAUTH_ORIGIN"), client = variable("TOVREL_TEST_OAUTH_CLIENT");
  if (!origin.empty() && !client.empty()) {
    std::map<std::string, oauth::OAuthClient> clients;
    for (const auto& provider : oauth::oauth_providers()) {
      const std::string id(provider.id);
      oauth::use_oauth_endpoints_for_testing(id, origin + "/auth/" + id, origin + "/token/" + id);
      clients[id] = oauth::OAuthClient{client, std::nullopt};
    }
    oauth::use_oauth_clients_for_testing(std::move(clients));
  }
}

std::optional<UpdateSource> test_update_source() { return g_update_source; }

}  // namespace tovrel::app
