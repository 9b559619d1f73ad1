// The provider table, the lookups, and the registrations a build does or does not have.
#include "oauth/providers.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "oauth/build_registrations.h"
#include "oauth/client_config.h"
#include "oauth/oauth_fixture.h"

namespace tovrel::oauth {
namespace {

// What oauth_available answers, as "google=true microsoft=false".
std::string available() {
  // The separator depends on whether anything was written yet, so the text has no leading or
  // trailing space and can be compared as a whole.
  std::string out;
  for (const ProviderAvailability& p : oauth_available())
    out += fmt::format("{}{}={}", out.empty() ? "" : " ", p.id, p.available);
  return out;
}

TEST(OAuthProviders, GoogleThenMicrosoftWithTheirPublishedEndpointsAndScopes) {
  auto all = oauth_providers();
  // The entries are reached by index below, so a wrong count has to stop the test here.
  ASSERT_EQ(all.size(), 2u);
  const OAuthProvider& g = all[0];
  EXPECT_EQ(g.id, "google");
  EXPECT_EQ(g.name, "Google");
  EXPECT_EQ(g.auth_url, "https://accounts.google.com/o/oauth2/v2/auth");
  EXPECT_EQ(g.token_url, "https://oauth2.googleapis.com/token");
  EXPECT_EQ(g.scope, "https://mail.google.com/ openid email profile");
  // The leading '&' belongs to the value, because the parameters are appended as they are to a
  // finished authorization URL.
  EXPECT_EQ(g.auth_params, "&access_type=offline&prompt=consent");
  EXPECT_EQ(g.redirect_host, "127.0.0.1");
  EXPECT_EQ(g.token_scope, std::nullopt);

  const OAuthProvider& m = all[1];
  EXPECT_EQ(m.id, "microsoft");
  EXPECT_EQ(m.name, "Microsoft");
  EXPECT_EQ(m.auth_url, "https://login.microsoftonline.com/common/oauth2/v2.0/authorize");
  EXPECT_EQ(m.token_url, "https://login.microsoftonline.com/common/oauth2/v2.0/token");
  EXPECT_EQ(m.scope,
            "https://outlook.office.com/IMAP.AccessAsUser.All https://outlook.office.com/SMTP.Send "
            "https://graph.microsoft.com/Mail.Send offline_access openid email profile");
  EXPECT_EQ(m.auth_params, "&prompt=select_account");
  EXPECT_EQ(m.redirect_host, "localhost");
  // Unlike the scope asked for at authorization, this one leaves out the graph.microsoft.com
  // permission. It is what the code exchange sends; Google has none, and its exchange carries no
  // scope field.
  EXPECT_EQ(m.token_scope,
            "https://outlook.office.com/IMAP.AccessAsUser.All https://outlook.office.com/SMTP.Send "
            "offline_access openid email profile");
}

TEST(OAuthProviders, FoundOnlyByTheirExactId) {
  const struct {
    const char* id;
    const char* found;  // nullptr: none
  } cases[] = {
      {"google", "google"},   {"microsoft", "microsoft"}, {"Google", nullptr}, {" google", nullptr},
      {"google ", nullptr},   {"gmail", nullptr},         {"", nullptr},       {"password", nullptr},
      {"MICROSOFT", nullptr}, {"outlook", nullptr},
  };
  for (const auto& c : cases) {
    const OAuthProvider* p = find_oauth_provider(c.id);
    if (c.found == nullptr) {
      EXPECT_EQ(p, nullptr) << '"' << c.id << '"';
    } else {
      // The pointer is dereferenced next, so a missing provider must end the test instead of
      // crashing it.
      ASSERT_NE(p, nullptr) << c.id;
      EXPECT_EQ(p->id, c.found);
    }
  }
}

TEST(OAuthProviders, EndpointsCanBePointedAtAStubAndBack) {
  use_oauth_endpoints_for_testing("microsoft", "https://127.0.0.1:9/a", "https://127.0.0.1:9/t");
  EXPECT_EQ(find_oauth_provider("microsoft")->auth_url, "https://127.0.0.1:9/a");
  EXPECT_EQ(find_oauth_provider("microsoft")->token_url, "https://127.0.0.1:9/t");
  EXPECT_EQ(find_oauth_provider("google")->token_url, "https://oauth2.googleapis.com/token");
  // Two empty strings remove the override and bring back the table's own addresses. The override
  // belongs to one provider, as the unchanged Google address above shows.
  use_oauth_endpoints_for_testing("microsoft", "", "");
  EXPECT_EQ(find_oauth_provider("microsoft")->token_url, "https://login.microsoftonline.com/common/oauth2/v2.0/token");
}

class OAuthRegistrations : public ::testing::Test {
 protected:
  // The registrations are shared by the whole process. Resetting them in the destructor also
  // covers a test that an ASSERT leaves early, so the next test starts from the build's own
  // values.
  ~OAuthRegistrations() override { use_oauth_clients_for_testing(std::nullopt); }
};

TEST_F(OAuthRegistrations, TheBuildsOwnValuesDecideWhatIsAvailable) {
  // This build's settings, whatever they are: an empty client id means no registration.
  const bool google = !build::kGoogleClientId.empty();
  const bool microsoft = !build::kMicrosoftClientId.empty();
  EXPECT_EQ(available(), fmt::format("google={} microsoft={}", google, microsoft));
  EXPECT_EQ(oauth_client_credentials("google").has_value(), google);
  EXPECT_EQ(oauth_client_credentials("microsoft").has_value(), microsoft);
  // The check comes first because the optional may be empty in this build. When there is a
  // Microsoft registration, it must come without a secret.
  if (microsoft) EXPECT_EQ(oauth_client_credentials("microsoft")->client_secret, std::nullopt);
}

TEST_F(OAuthRegistrations, ABuildWithoutGoogleStillOffersMicrosoft) {
  // The map replaces the whole set of registrations instead of adding to it, so Google is
  // unavailable here even if the build has its own values. The empty braces stand for no secret.
  use_oauth_clients_for_testing(std::map<std::string, OAuthClient>{{"microsoft", {std::string(kTestMicrosoftId), {}}}});
  EXPECT_EQ(available(), "google=false microsoft=true");
  EXPECT_EQ(oauth_client_credentials("google"), std::nullopt);
  auto ms = oauth_client_credentials("microsoft");
  ASSERT_TRUE(ms);
  EXPECT_EQ(ms->client_id, kTestMicrosoftId);
  EXPECT_EQ(ms->client_secret, std::nullopt);
}

TEST_F(OAuthRegistrations, LookedUpByExactIdOnly) {
  use_oauth_clients_for_testing(test_clients());
  EXPECT_EQ(available(), "google=true microsoft=true");
  auto g = oauth_client_credentials("google");
  ASSERT_TRUE(g);
  EXPECT_EQ(g->client_id, kTestGoogleId);
  EXPECT_EQ(g->client_secret, kTestGoogleSecret);
  // Both providers are registered at this point, so a miss can only come from the spelling:
  // "microsoft " fails because of its trailing space, "Google" because of its capital.
  for (const char* id : {"Google", " google", "gmail", "", "microsoft "}) {
    EXPECT_EQ(oauth_client_credentials(id), std::nullopt) << '"' << id << '"';
  }
}

TEST_F(OAuthRegistrations, NoneAtAll) {
  // An empty map means that no provider is registered. That differs from std::nullopt, which
  // returns to the build's own registrations.
  use_oauth_clients_for_testing(std::map<std::string, OAuthClient>{});
  EXPECT_EQ(available(), "google=false microsoft=false");
}

}  // namespace
}  // namespace tovrel::oauth
