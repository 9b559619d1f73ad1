// The account screen's connection test against a private Dovecot and the SMTP sink sharing
// its certificate, and against a server that never answers.
#include "commands/test_account.h"

#include <gtest/gtest.h>

#include "harness/dovecot.h"
#include "harness/https_stub.h"
#include "harness/script_server.h"
#include "harness/sink_account.h"
#include "harness/smtp_sink.h"
#include "oauth/oauth_fixture.h"
#include "oauth/token_cache.h"
#include "platform/credentials.h"
#include "platform/secrets.h"

namespace tovrel::commands {
namespace {

using testing::SmtpSink;

struct AccountTest : ::testing::Test {
  // The constructor body runs once every member exists, so `dovecot` can take the user and
  // `&store` already points at a live object.
  AccountTest() {
    dovecot.add_user("alice", "secret");
    platform::use_credential_store(&store);
  }
  // The global store pointer is cleared here because this body runs before the members are
  // destroyed; otherwise it would outlive `store` and dangle into the next test.
  ~AccountTest() override { platform::use_credential_store(nullptr); }
  // IMAP is fixed to Dovecot's STARTTLS port, so a test varies only the SMTP side through the two
  // arguments.
  db::Account account(std::uint16_t smtp_port, std::string smtp_security = "starttls") {
    db::Account a = testing::sink_account(dovecot, smtp_port, std::move(smtp_security));
    a.imap_port = dovecot.starttls_port();
    a.imap_security = "starttls";
    return a;
  }
  testing::Dovecot dovecot;
  // Must stay below `dovecot`: members are initialized in declaration order, and this one reads
  // the server's CA file.
  testing::TrustFile trust{dovecot.ca_file()};
  platform::MemoryCredentialStore store;
};

TEST_F(AccountTest, GoodSettingsPassOverStarttlsAndTls) {
  SmtpSink starttls(dovecot.cert_file(), dovecot.key_file(), SmtpSink::Mode::kStartTls);
  SmtpSink tls(dovecot.cert_file(), dovecot.key_file(), SmtpSink::Mode::kTls);
  EXPECT_EQ(test_account(account(starttls.port()), "secret"), std::nullopt);
  EXPECT_EQ(test_account(account(tls.port(), "tls"), "secret"), std::nullopt);
  // A passing test signs in but must not send mail, so the sink has to end up with no messages.
  EXPECT_TRUE(starttls.messages().empty());
}

TEST_F(AccountTest, TheSecretComesFromTheArgumentOrTheStore) {
  SmtpSink sink(dovecot.cert_file(), dovecot.key_file(), SmtpSink::Mode::kStartTls);
  db::Account a = account(sink.port());
  EXPECT_EQ(test_account(a, ""), "Enter the password");  // new account
  // The id is the key into the credential store, and must match the one given to `store_secret`
  // below.
  a.id = 4;
  EXPECT_EQ(test_account(a, ""), "Enter the password");  // saved, nothing stored
  ASSERT_TRUE(platform::store_secret(4, "secret"));
  EXPECT_EQ(test_account(a, ""), std::nullopt);
  // A typed password wins over the stored one.
  EXPECT_NE(test_account(a, "wrong"), std::nullopt);
}

TEST_F(AccountTest, WrongImapCredentialsEndTheTestBeforeSmtp) {
  // This server stands in for SMTP only to notice a connection. Since the IMAP sign-in fails
  // first, none should arrive during the wait at the end.
  testing::ScriptServer smtp({testing::ScriptServer::Step::hold()});
  auto answer = test_account(account(smtp.port()), "wrong");
  ASSERT_TRUE(answer);
  EXPECT_NE(answer->find("Sign-in refused"), std::string::npos) << *answer;
  EXPECT_FALSE(smtp.wait_connected(200));
}

TEST_F(AccountTest, SmtpRefusalsGiveTheirTexts) {
  {
    // This refusal maps to a fixed sentence, without the "Cannot connect to the SMTP server: "
    // prefix that the next two cases expect.
    SmtpSink sink(dovecot.cert_file(), dovecot.key_file(), SmtpSink::Mode::kStartTls, {.behaviour = "noop500"});
    EXPECT_EQ(test_account(account(sink.port()), "secret"), "SMTP server did not accept the connection");
  }
  {
    SmtpSink sink(dovecot.cert_file(), dovecot.key_file(), SmtpSink::Mode::kStartTls, {.behaviour = "noauth"});
    EXPECT_EQ(test_account(account(sink.port()), "secret"),
              "Cannot connect to the SMTP server: No compatible authentication mechanism was found");
  }
  {
    // Dovecot accepts "secret" while the sink wants "other", so the IMAP half passes and the
    // failure can only come from SMTP.
    SmtpSink sink(dovecot.cert_file(), dovecot.key_file(), SmtpSink::Mode::kStartTls, {.password = "other"});
    auto answer = test_account(account(sink.port()), "secret");
    ASSERT_TRUE(answer);
    // `rfind(prefix, 0) == 0` means "starts with": the 535 code is pinned, the server's own
    // wording after it is not.
    EXPECT_EQ(answer->rfind("Cannot connect to the SMTP server: permanent error (535)", 0), 0u) << *answer;
  }
}

TEST_F(AccountTest, AServerThatNeverAnswersEndsTheTestWithinItsLimitAndIsLeft) {
  testing::ScriptServer silent({testing::ScriptServer::Step::hold()});
  // The limits are separate for each protocol. IMAP gets a generous 30 s against a working
  // Dovecot, so it is the 1 s SMTP limit that runs out.
  auto answer = test_account(account(silent.port()), "secret",
                             {.imap = std::chrono::seconds(30), .smtp = std::chrono::seconds(1)});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->rfind("Cannot connect to the SMTP server: network error", 0), 0u) << *answer;
  // The connection was closed when the test ended.
  EXPECT_TRUE(silent.wait_done(5000));

  testing::ScriptServer silent_imap({testing::ScriptServer::Step::hold()});
  // Port 1 is only a filler: the IMAP stage times out first, and the expected text carries no SMTP
  // prefix.
  db::Account a = account(1);
  a.imap_port = silent_imap.port();
  EXPECT_EQ(test_account(a, "secret", {.imap = std::chrono::seconds(1)}), "Connection timed out");
  EXPECT_TRUE(silent_imap.wait_done(5000));
}

// A saved OAuth account tested without a new secret: both servers get an access token made from
// the stored refresh token; the refresh token itself goes only to the token endpoint.
struct IntrospectionFirst {
  // Held in a base class because bases are constructed before members: the stub's URL must exist
  // when `dovecot` is built from `options()`. Destruction runs in reverse, so the stub also
  // outlives Dovecot.
  testing::HttpsStub introspection;  // plain HTTP, called by Dovecot
};

class SavedOAuthAccount : public oauth::OAuthStubTest, protected IntrospectionFirst {
 protected:
  SavedOAuthAccount() : dovecot(options()) {
    // The token endpoint and the mail servers have certificates from different CAs, so one file
    // with both is trusted. It can only be written here, once both CA files exist.
    testing::write_file(both_cas, testing::read_file(ca.ca_file()) + testing::read_file(dovecot.ca_file()));
    trust_both.emplace(both_cas);
    introspection.answer_with([](const testing::HttpsStub::Request& r) -> testing::HttpsStub::Answer {
      // Only the access token counts as active. Had the refresh token been presented to Dovecot,
      // this would answer 401 and the sign-in would fail.
      if (r.body.find("token=access-1") != std::string::npos)
        return {200, "application/json", R"({"active": true, "username": "alice"})"};
      return {401, "application/json", R"({"active": false})"};
    });
    answer_json(200, R"({"access_token": "access-1", "expires_in": 3600})");
    // Drops any token cached for account 6, so the test has to call the token endpoint and its
    // request can be inspected.
    oauth::forget_oauth_tokens(6);
  }
  // Runs while `dovecot` is being initialized, so it may use the bases but not the members
  // declared after `dovecot`.
  testing::Dovecot::Options options() {
    testing::Dovecot::Options o;
    o.introspection_url = introspection.url("/introspect");
    return o;
  }
  testing::Dovecot dovecot;
  testing::TempDir dir;
  std::filesystem::path both_cas = dir / "cas.pem";
  // Optional so that it can be filled after the file is written; declared last so that it goes
  // before `dir` removes that file.
  std::optional<testing::TrustFile> trust_both;
};

TEST_F(SavedOAuthAccount, IsTestedWithAnAccessTokenMadeFromItsRefreshToken) {
  SmtpSink sink(dovecot.cert_file(), dovecot.key_file(), SmtpSink::Mode::kTls, {.token = "access-1"});
  ASSERT_TRUE(platform::store_secret(6, "refresh-6"));
  db::Account a = testing::sink_account(dovecot, sink.port(), "tls");
  a.id = 6;
  a.auth = "google";
  EXPECT_EQ(test_account(a, ""), std::nullopt);
  // Success alone would not show how SMTP signed in; the sink's log confirms it was by XOAUTH2.
  EXPECT_NE(sink.log().find("xoauth2 ok"), std::string::npos) << sink.log();
  for (const auto& r : introspection.requests()) EXPECT_EQ(r.body.find("refresh-6"), std::string::npos) << r.body;
  // Guards the `[0]` below, which would be undefined on an empty list.
  ASSERT_FALSE(stub.requests().empty());
  EXPECT_NE(stub.requests()[0].body.find("refresh-6"), std::string::npos);
}

}  // namespace
}  // namespace tovrel::commands
