// Token requests against an HTTPS stub of the token endpoint.
#include "oauth/token_request.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "harness/log_capture.h"
#include "oauth/oauth_fixture.h"

namespace tovrel::oauth {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Adds nothing to the fixture but a suite name. These tests call request_token directly, with no
// cache in between, so each call that gets through shows up as one request at the stub.
class OAuthTokenRequest : public OAuthStubTest {};

TEST_F(OAuthTokenRequest, GoogleFormCarriesTheSecretAndNoScope) {
  answer_json(200, R"({"access_token":"ya29.a","expires_in":3599,"token_type":"Bearer","scope":"x"})");
  testing::LogCapture log;
  auto r = request_token(google(), {{"refresh_token", "1//rt"}, {"grant_type", "refresh_token"}}, std::nullopt);
  ASSERT_TRUE(r) << error_text(r.error());
  EXPECT_EQ(r->access_token, "ya29.a");
  EXPECT_EQ(r->expires_in, 3599);
  // Google's answer had no refresh_token, and the caller sees that as an empty optional, not as an
  // empty string. The token cache relies on this to decide whether to replace the stored one.
  EXPECT_EQ(r->refresh_token, std::nullopt);

  const auto reqs = stub.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].path, "/token/google");
  EXPECT_EQ(reqs[0].content_type, "application/x-www-form-urlencoded");
  // The client's own fields come first and the caller's follow in the order given. The comparison
  // is sensitive to that order.
  EXPECT_EQ(form_fields(reqs[0].body), (Fields{{"client_id", std::string(kTestGoogleId)},
                                               {"client_secret", std::string(kTestGoogleSecret)},
                                               {"refresh_token", "1//rt"},
                                               {"grant_type", "refresh_token"}}));
  // The secret has to be in the request body, but must not appear in anything logged along the
  // way.
  EXPECT_EQ(log.text().find(kTestGoogleSecret), std::string::npos);
}

TEST_F(OAuthTokenRequest, MicrosoftSendsItsTokenScopeOrTheGivenOne) {
  answer_json(200, R"({"access_token":"eyJ0","refresh_token":"M.R3_new"})");
  // Three calls cover the choice of scope: none given, so the provider's token_scope is sent; one
  // given, which replaces it; and one given for Google, which sends no scope by itself.
  ASSERT_TRUE(request_token(microsoft(), {{"grant_type", "refresh_token"}}, std::nullopt));
  ASSERT_TRUE(request_token(microsoft(), {{"grant_type", "refresh_token"}},
                            "https://graph.microsoft.com/Mail.Send offline_access"));
  ASSERT_TRUE(request_token(google(), {}, "only this"));
  const auto reqs = stub.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(form_fields(reqs[0].body), (Fields{{"client_id", std::string(kTestMicrosoftId)},
                                               {"scope", std::string(*microsoft().token_scope)},
                                               {"grant_type", "refresh_token"}}));
  EXPECT_EQ(form_fields(reqs[1].body), (Fields{{"client_id", std::string(kTestMicrosoftId)},
                                               {"scope", "https://graph.microsoft.com/Mail.Send offline_access"},
                                               {"grant_type", "refresh_token"}}));
  // Google's form has client_id and client_secret ahead of the scope, hence index 2, where
  // Microsoft's has it at index 1.
  EXPECT_EQ(form_fields(reqs[2].body)[2], (std::pair<std::string, std::string>{"scope", "only this"}));
  // Blanks are form-encoded as "+", the rest as %XX.
  EXPECT_NE(reqs[1].body.find("scope=https%3A%2F%2Fgraph.microsoft.com%2FMail.Send+offline_access"), std::string::npos)
      << reqs[1].body;
}

TEST_F(OAuthTokenRequest, AnErrorAnswerIsReadWhateverItsStatus) {
  answer_json(400, R"({"error":"invalid_grant","error_description":"Token has been expired or revoked."})");
  auto r = request_token(google(), {}, std::nullopt);
  // Success means that a JSON object could be read, not that a token was granted. A refusal with
  // status 400 arrives here as a value, and the caller has to look at `error` before using the
  // rest.
  ASSERT_TRUE(r) << error_text(r.error());
  EXPECT_EQ(r->error, "invalid_grant");
  EXPECT_EQ(r->error_description, "Token has been expired or revoked.");
  EXPECT_EQ(r->access_token, std::nullopt);
}

TEST_F(OAuthTokenRequest, NullAndUnknownKeysAreAbsent) {
  answer_json(200,
              R"({"access_token":"a","refresh_token":null,"expires_in":null,"id_token":"i","ext_expires_in":3600})");
  auto r = request_token(google(), {}, std::nullopt);
  ASSERT_TRUE(r) << error_text(r.error());
  EXPECT_EQ(r->access_token, "a");
  // A null member reads the same as a missing one. It is not a type error, unlike the number given
  // for access_token in the next test. Keys the reader does not know, such as ext_expires_in, are
  // skipped.
  EXPECT_EQ(r->refresh_token, std::nullopt);
  EXPECT_EQ(r->expires_in, std::nullopt);
  EXPECT_EQ(r->id_token, "i");
}

TEST_F(OAuthTokenRequest, UnreadableAnswersGiveAPlainDecodingError) {
  const struct {
    const char* name;
    int status;
    const char* type;
    const char* body;
    // Looked for anywhere after the fixed start of the message, so the JSON library's own details
    // around it may vary.
    const char* cause;
  } cases[] = {
      {"html_500", 500, "text/html", "<html><body>Internal Server Error</body></html>", "parse error"},
      {"empty_body", 502, "text/plain", "", "parse error"},
      {"truncated", 200, "application/json", R"({"access_token":"a")", "parse error"},
      {"array", 200, "application/json", R"(["a"])", "expected a JSON object"},
      {"duplicate_key", 200, "application/json", R"({"access_token":"a","access_token":"b"})",
       "duplicate field `access_token`"},
      {"token_not_text", 200, "application/json", R"({"access_token":5})", "expected a string"},
      {"expires_as_text", 200, "application/json", R"({"access_token":"a","expires_in":"3600"})",
       "expected an integer"},
      {"expires_fraction", 200, "application/json", R"({"access_token":"a","expires_in":3599.5})",
       "expected an integer"},
      {"expires_too_large", 200, "application/json", R"({"access_token":"a","expires_in":9223372036854775808})",
       "out of range"},
  };
  // The status goes into the message even when it is 200, since a body can be unreadable under any
  // status. In the last row the number is 2^63, one more than a signed 64-bit integer can hold, so
  // it is reported as out of range and not wrapped to a negative lifetime.
  for (const auto& c : cases) {
    stub.answer({c.status, c.type, c.body});
    auto r = request_token(google(), {}, std::nullopt);
    ASSERT_FALSE(r) << c.name;
    // An unreadable answer says nothing about the stored sign-in, so it must not lead to asking
    // the user for a new one.
    EXPECT_FALSE(r.error().is_auth()) << c.name;
    const std::string text = error_text(r.error());
    EXPECT_EQ(text.rfind("error decoding response body (HTTP " + std::to_string(c.status) + "): ", 0), 0u)
        << c.name << ": " << text;
    EXPECT_NE(text.find(c.cause), std::string::npos) << c.name << ": " << text;
  }
}

TEST_F(OAuthTokenRequest, WithoutARegistrationNothingIsSent) {
  // Only Microsoft is registered here, so looking up Google's client finds nothing.
  use_oauth_clients_for_testing(std::map<std::string, OAuthClient>{{"microsoft", {std::string(kTestMicrosoftId), {}}}});
  auto r = request_token(google(), {}, std::nullopt);
  ASSERT_FALSE(r);
  // At this level a missing registration is not an auth error. get_access_token reports the same
  // text as one.
  EXPECT_FALSE(r.error().is_auth());
  EXPECT_EQ(error_text(r.error()), "Sign in with Google is not set up in this build");
  // The registration is checked before any connection is opened.
  EXPECT_EQ(stub.request_count(), 0u);
}

TEST_F(OAuthTokenRequest, AServerOutsideTheTrustedRootsIsRefused) {
  testing::TestCa other;
  // From here to the end of the test the trusted root is a second CA, while the stub still
  // presents a certificate from the fixture's CA.
  testing::TrustFile trust_other(other.ca_file());
  auto r = request_token(google(), {}, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(error_text(r.error()).rfind("token request to " + stub.url("/token/google") + " failed: ", 0), 0u)
      << error_text(r.error());
  // The connection ends in the TLS handshake, so the form with its credentials never leaves the
  // client.
  EXPECT_EQ(stub.request_count(), 0u);
}

TEST_F(OAuthTokenRequest, ACertificateForAnotherHostIsRefused) {
  // This CA is trusted below, so the chain itself is accepted. What fails is the name: the
  // certificate is for elsewhere.example, while the request goes to 127.0.0.1.
  testing::TestCa wrong_host("DNS:elsewhere.example");
  testing::TrustFile trust_it(wrong_host.ca_file());
  testing::HttpsStub other(wrong_host);
  use_oauth_endpoints_for_testing("google", "", other.url("/token"));
  auto r = request_token(google(), {}, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_NE(error_text(r.error()).find("127.0.0.1"), std::string::npos) << error_text(r.error());
  EXPECT_EQ(other.request_count(), 0u);
}

TEST_F(OAuthTokenRequest, OnlyHttpsIsSpoken) {
  // Only the scheme differs from a working address. The port is the stub's own, so a closed port
  // cannot be what makes the request fail.
  use_oauth_endpoints_for_testing("google", "", "http://127.0.0.1:" + std::to_string(stub.port()) + "/token");
  auto r = request_token(google(), {}, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(stub.request_count(), 0u);
}

TEST_F(OAuthTokenRequest, AnEndpointThatNeverAnswersRunsIntoTheTotalLimit) {
  stub.stall();
  // The connect limit of 30 s is far above the total of 300 ms, so only the total limit can end
  // this request.
  auto r = request_token(google(), {{"refresh_token", "1//secret-rt"}}, std::nullopt,
                         HttpLimits{.connect = std::chrono::seconds(30), .total = std::chrono::milliseconds(300)});
  // Released before the assertions, because a failing ASSERT leaves the test at once and would
  // skip this call.
  stub.release();
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().is_auth());
  const std::string text = error_text(r.error());
  EXPECT_NE(text.find("Operation timed out"), std::string::npos) << text;
  // The error text may name the endpoint, but must not repeat form fields such as the refresh
  // token.
  EXPECT_EQ(text.find("secret-rt"), std::string::npos) << text;
}

// A TCP listener that nobody serves: the kernel completes the handshake into its backlog, but
// no TLS answer ever comes, so the request stalls in its connect phase.
class SilentListener {
 public:
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port is 0 and bind lets the kernel pick a free one. getsockname below then
    // reads back which port it was. This avoids clashes between tests running at the same time.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // EXPECT and not ASSERT, since ASSERT contains a return statement with a value of type void
    // and cannot be used in a constructor.
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(fd_, 4), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  // Closing the socket resets waiting connections, so the listener has to outlive the request made
  // to it.
  ~SilentListener() { ::close(fd_); }
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

TEST_F(OAuthTokenRequest, AnEndpointThatNeverShakesHandsRunsIntoTheConnectLimit) {
  SilentListener silent;
  use_oauth_endpoints_for_testing("google", "", "https://127.0.0.1:" + std::to_string(silent.port()) + "/token");
  // The limits are the other way round from the stalled-answer test: 300 ms to connect against 60
  // s in total, so the connect limit is the one that fires.
  auto r = request_token(google(), {}, std::nullopt,
                         HttpLimits{.connect = std::chrono::milliseconds(300), .total = std::chrono::seconds(60)});
  ASSERT_FALSE(r);
  const std::string text = error_text(r.error());
  // libcurl counts the TLS handshake to the connect phase.
  EXPECT_NE(text.find("SSL connection timeout"), std::string::npos) << text;
}

TEST(OAuthTokenRequestLimits, DefaultToFifteenAndSixtySeconds) {
  // The defaults belong to HttpLimits itself, so they can be checked without a stub or the
  // fixture.
  const HttpLimits limits;
  EXPECT_EQ(limits.connect, std::chrono::seconds(15));
  EXPECT_EQ(limits.total, std::chrono::seconds(60));
}

}  // namespace
}  // namespace tovrel::oauth
