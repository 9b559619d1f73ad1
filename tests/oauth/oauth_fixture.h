// What the OAuth tests share: a token endpoint stub over HTTPS with a CA of the test's own,
// test registrations for both providers pointed at it, and the memory credential store.
#pragma once

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "harness/https_stub.h"
#include "harness/test_ca.h"
#include "oauth/client_config.h"
#include "oauth/providers.h"
#include "platform/credentials.h"

namespace tovrel::oauth {

// Shaped like real registrations, but registered nowhere.
inline constexpr std::string_view kTestGoogleId =
    "123456789012-abcdefghijklmnopqrstuvwxyz012345.apps.googleusercontent.com";
inline constexpr std::string_view kTestGoogleSecret = "test-secret_not-registered-anywhere";
inline constexpr std::string_view kTestMicrosoftId = "00000000-1111-2222-3333-444444444444";

inline std::map<std::string, OAuthClient> test_clients() {
  return {{"google", {std::string(kTestGoogleId), std::string(kTestGoogleSecret)}},
          {"microsoft", {std::string(kTestMicrosoftId), std::nullopt}}};
}

class OAuthStubTest : public ::testing::Test {
 protected:
  OAuthStubTest() : trust(ca.ca_file()), stub(ca) {
    use_oauth_clients_for_testing(test_clients());
    for (const char* id : {"google", "microsoft"}) {
      use_oauth_endpoints_for_testing(id, "https://127.0.0.1:1/auth/" + std::string(id),
                                      stub.url("/token/" + std::string(id)));
    }
    platform::use_credential_store(&store);
  }
  ~OAuthStubTest() override {
    platform::use_credential_store(nullptr);
    for (const char* id : {"google", "microsoft"}) use_oauth_endpoints_for_testing(id, "", "");
    use_oauth_clients_for_testing(std::nullopt);
  }

  static const OAuthProvider& google() { return *find_oauth_provider("google"); }
  static const OAuthProvider& microsoft() { return *find_oauth_provider("microsoft"); }

  void answer_json(int status, std::string body) { stub.answer({status, "application/json", std::move(body)}); }

  testing::TestCa ca;
  testing::TrustFile trust;
  testing::HttpsStub stub;
  platform::MemoryCredentialStore store;
};

// The fields of a form body in order, decoded.
std::vector<std::pair<std::string, std::string>> form_fields(const std::string& body);

}  // namespace tovrel::oauth
