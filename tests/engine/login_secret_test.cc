// The secret an account signs in with: a stored password, or an access token from the token
// endpoint (a stub of the test's own), and what a token the IMAP server refuses leaves behind.
#include "engine/login_secret.h"

#include <gtest/gtest.h>

#include "engine/imap_mail_session.h"
#include "harness/dovecot.h"
#include "oauth/oauth_fixture.h"
#include "oauth/token_cache.h"
#include "platform/secrets.h"

namespace tovrel::engine {
namespace {

db::Account password_account() {
  db::Account a;
  a.id = 1;
  a.name = "Work";
  a.email = "alice@example.org";
  a.auth = "password";
  return a;
}

class LoginSecret : public oauth::OAuthStubTest {};

TEST_F(LoginSecret, APasswordIsAnsweredAsStored) {
  ASSERT_TRUE(platform::store_secret(1, "  pass word "));
  auto s = get_login_secret(password_account());
  ASSERT_TRUE(s) << error_text(s.error());
  EXPECT_EQ(*s, "  pass word ");
}

TEST_F(LoginSecret, AMissingPasswordIsASignInErrorBeforeAnyTraffic) {
  auto s = get_login_secret(password_account());
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().is_auth());
  EXPECT_EQ(error_text(s.error()), "Work needs a password");
  store.fail_reads = true;
  s = get_login_secret(password_account());
  ASSERT_FALSE(s);
  EXPECT_EQ(error_text(s.error()), "Work needs a password");
  EXPECT_EQ(stub.request_count(), 0u);
}

TEST_F(LoginSecret, AnUnknownAuthIsAPasswordAccount) {
  ASSERT_TRUE(platform::store_secret(1, "pw"));
  db::Account a = password_account();
  a.auth = "Google";  // provider ids match exactly
  EXPECT_EQ(get_login_secret(a).value_or(""), "pw");
}

// Dovecot checks access tokens through an introspection stub; both servers' CAs are trusted.
class RefusedToken : public LoginSecret {
 protected:
  RefusedToken() : dovecot(with_introspection()) {
    tovrel::testing::write_file(
        both_cas, tovrel::testing::read_file(ca.ca_file()) + tovrel::testing::read_file(dovecot.ca_file()));
    trust_both.emplace(both_cas);
    introspection.answer({401, "application/json", R"({"active": false})"});
    oauth::forget_oauth_tokens(1);
  }
  tovrel::testing::Dovecot::Options with_introspection() {
    tovrel::testing::Dovecot::Options o;
    o.introspection_url = introspection.url("/introspect");
    return o;
  }

  tovrel::testing::HttpsStub introspection;  // plain HTTP, called by Dovecot
  tovrel::testing::Dovecot dovecot;
  tovrel::testing::TempDir dir;
  std::filesystem::path both_cas = dir / "cas.pem";
  std::optional<tovrel::testing::TrustFile> trust_both;
};

TEST_F(RefusedToken, IsForgottenSoThatTheNextSignInAsksTheEndpointAgain) {
  ASSERT_TRUE(platform::store_secret(1, "refresh-1"));
  answer_json(200, R"({"access_token": "stale-token", "expires_in": 3600})");
  db::Account a = password_account();
  a.auth = "microsoft";
  a.imap_host = "localhost";
  a.imap_port = dovecot.tls_port();
  a.username = "alice";

  auto secret = get_login_secret(a);
  ASSERT_TRUE(secret) << error_text(secret.error());
  EXPECT_EQ(*secret, "stale-token");
  EXPECT_TRUE(get_login_secret(a));  // from the cache
  EXPECT_EQ(stub.request_count(), 1u);

  auto session = connect_mail_session(a, *secret);
  ASSERT_FALSE(session);
  EXPECT_TRUE(session.error().is_auth());
  EXPECT_TRUE(error_text(session.error()).starts_with("Microsoft sign-in refused: no response: "))
      << error_text(session.error());

  EXPECT_TRUE(get_login_secret(a));
  EXPECT_EQ(stub.request_count(), 2u);
}

}  // namespace
}  // namespace tovrel::engine
