// Access tokens from stored refresh tokens, and their two caches.
#include "oauth/token_cache.h"

#include <gtest/gtest.h>

#include "harness/log_capture.h"
#include "oauth/oauth_fixture.h"
#include "platform/secrets.h"

namespace tovrel::oauth {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// The tests pass this as the current time, so an expiry boundary can be hit to the second without
// waiting.
constexpr std::int64_t kNow = 1'700'000'000;

// Drives get_access_token against the fixture's HTTPS stub and in-memory credential store. A test
// stores a refresh token, programs the stub's answer and asks for access tokens at chosen times.
// Whether the cache or the provider supplied a token shows in the token's number and in
// stub.request_count().
class OAuthAccessToken : public OAuthStubTest {
 protected:
  // Each test uses its own account ids; the caches live as long as the process.
  void SetUp() override {
    // These are the account ids the tests cache tokens for. A test that uses another id has to add
    // it here, or it can be served a token left by an earlier test.
    for (std::int64_t id : {7, 8}) forget_oauth_tokens(id);
  }
  void store_refresh_token(std::int64_t id, const std::string& token) {
    // ASSERT_TRUE in a helper returns from the helper only, so the test that called it runs on
    // after a failure here.
    ASSERT_TRUE(platform::store_secret(id, token));
  }
  std::optional<std::string> stored(std::int64_t id) {
    // The outer value() belongs to the read itself. The optional inside it is empty when the
    // account has no secret stored.
    return store.get(platform::kService, platform::account_user(id)).value();
  }
  // Answers access tokens "at-1", "at-2", ... with the given extra members.
  void answer_counting(std::string extra = R"("expires_in":3600)") {
    // Numbering starts over with each call, so a test that calls this again sees "at-1" again.
    answer_with_counter_ = 0;
    // The stub keeps this handler after the function has returned, so `extra` is captured by copy.
    // By default the first body is {"access_token":"at-1","expires_in":3600}. With an empty
    // `extra` the comma goes too, leaving {"access_token":"at-1"}.
    stub.answer_with([this, extra](const testing::HttpsStub::Request&) {
      const int n = ++answer_with_counter_;
      return testing::HttpsStub::Answer{
          200, "application/json",
          R"({"access_token":"at-)" + std::to_string(n) + "\"" + (extra.empty() ? "" : "," + extra) + "}"};
    });
  }
  Result<std::string> token_at(std::int64_t now, std::int64_t id = 7, TokenCache cache = TokenCache::kSignIn,
                               const OAuthProvider* p = nullptr, std::optional<std::string_view> scope = std::nullopt) {
    // A null `p` stands for Google. "Work" is the account label that comes back in messages such
    // as "Work needs a new sign-in".
    return get_access_token(id, "Work", p != nullptr ? *p : google(), cache, scope, now);
  }

  std::atomic<int> answer_with_counter_{0};
};

TEST_F(OAuthAccessToken, ARefreshSendsTheStoredTokenAndIsCached) {
  store_refresh_token(7, "1//stored-rt");
  answer_counting();
  auto t = token_at(kNow);
  ASSERT_TRUE(t) << error_text(t.error());
  EXPECT_EQ(*t, "at-1");
  ASSERT_EQ(stub.request_count(), 1u);
  // Fields is a vector, so this compares the order of the form fields as well as their values: the
  // client's credentials first, then the fields of the grant.
  EXPECT_EQ(form_fields(stub.requests()[0].body), (Fields{{"client_id", std::string(kTestGoogleId)},
                                                          {"client_secret", std::string(kTestGoogleSecret)},
                                                          {"refresh_token", "1//stored-rt"},
                                                          {"grant_type", "refresh_token"}}));
  // Ten seconds later 3590 s are left, so the token comes from memory and the request count stays
  // at one.
  EXPECT_EQ(token_at(kNow + 10).value(), "at-1");
  EXPECT_EQ(stub.request_count(), 1u);
}

TEST_F(OAuthAccessToken, ReusedWithMoreThan120SecondsLeftRefreshedAtExactly120) {
  store_refresh_token(7, "rt");
  answer_counting(R"("expires_in":1000)");
  ASSERT_EQ(token_at(kNow).value(), "at-1");  // expires at kNow + 1000
  // The steps build on one another and must stay in this order, since each one sees the entry the
  // previous one left. The refresh at +880 moves the expiry to +1880. So +1759 leaves 121 s and is
  // served from memory, while +1760 leaves 120 s and is refreshed.
  const struct {
    std::int64_t now;
    const char* token;
    std::size_t requests;
  } steps[] = {
      {kNow + 879, "at-1", 1},  // 121 s left
      {kNow + 880, "at-2", 2},  // exactly 120 s left: refreshed, now expires at kNow + 1880
      {kNow + 1759, "at-2", 2},
      {kNow + 1760, "at-3", 3},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(token_at(s.now).value(), s.token) << s.now - kNow;
    EXPECT_EQ(stub.request_count(), s.requests) << s.now - kNow;
  }
}

TEST_F(OAuthAccessToken, WithoutExpiresInATokenIsKeptForAnHour) {
  store_refresh_token(7, "rt");
  answer_counting("");
  ASSERT_EQ(token_at(kNow).value(), "at-1");
  // The two calls pin the assumed lifetime from both sides. With 3600 s, 121 s are left here and
  // the token is reused, and one second later 120 s are left and it is fetched anew. Any other
  // default would break one of the two.
  EXPECT_EQ(token_at(kNow + 3600 - 121).value(), "at-1");
  EXPECT_EQ(token_at(kNow + 3600 - 120).value(), "at-2");
}

TEST_F(OAuthAccessToken, AnExpiredEntryIsRefreshedNotDropped) {
  store_refresh_token(7, "rt");
  answer_counting(R"("expires_in":60)");  // shorter than the margin: never reused
  EXPECT_EQ(token_at(kNow).value(), "at-1");
  // The clock has not moved, yet 60 s is already within the 120 s margin. Each call therefore
  // costs a request, but its caller still gets the token just fetched.
  EXPECT_EQ(token_at(kNow).value(), "at-2");
}

TEST_F(OAuthAccessToken, GoogleWithoutANewRefreshTokenKeepsTheStoredOne) {
  store_refresh_token(7, "1//google-rt");
  answer_json(200, R"({"access_token":"ya29","expires_in":3599})");
  ASSERT_TRUE(token_at(kNow));
  // An answer without refresh_token must leave the stored one alone. Otherwise the next refresh
  // would have nothing to send and the user would have to sign in again.
  EXPECT_EQ(stored(7), "1//google-rt");
}

TEST_F(OAuthAccessToken, MicrosoftsRotatedRefreshTokenReplacesTheStoredOne) {
  store_refresh_token(7, "M.R3_old");
  answer_json(200, R"({"access_token":"eyJ0","expires_in":3600,"refresh_token":"M.R3_new"})");
  ASSERT_TRUE(token_at(kNow, 7, TokenCache::kSignIn, &microsoft()));
  // The old refresh token is what the request below carries, and the new one takes its place once
  // the answer has arrived.
  EXPECT_EQ(stored(7), "M.R3_new");
  EXPECT_EQ(form_fields(stub.requests()[0].body), (Fields{{"client_id", std::string(kTestMicrosoftId)},
                                                          {"scope", std::string(*microsoft().token_scope)},
                                                          {"refresh_token", "M.R3_old"},
                                                          {"grant_type", "refresh_token"}}));
}

TEST_F(OAuthAccessToken, ARotatedTokenThatCannotBeStoredIsLoggedWithoutTheToken) {
  store_refresh_token(7, "M.R3_old");
  answer_json(200, R"({"access_token":"eyJ0-access","refresh_token":"M.R3_rotated_secret"})");
  // Writes may fail only from here on, because store_refresh_token above needs the same store to
  // accept its token.
  store.fail_writes = true;
  testing::LogCapture log;
  auto t = token_at(kNow, 7, TokenCache::kSignIn, &microsoft());
  // The access token is good even though its companion could not be saved, so the caller gets it
  // and the failed write shows up only as a warning in the log.
  ASSERT_TRUE(t) << error_text(t.error());
  EXPECT_EQ(*t, "eyJ0-access");
  store.fail_writes = false;
  EXPECT_EQ(stored(7), "M.R3_old");
  const std::string text = log.text();
  EXPECT_NE(text.find("[WARN] account 7: could not store the new refresh token: "), std::string::npos) << text;
  for (const char* secret : {"M.R3_rotated_secret", "M.R3_old", "eyJ0-access"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << text;
  }
}

TEST_F(OAuthAccessToken, TheTwoCachesAreIndependentAndForgettingClearsBoth) {
  store_refresh_token(7, "rt");
  answer_counting();
  EXPECT_EQ(token_at(kNow, 7, TokenCache::kSignIn, &microsoft()).value(), "at-1");
  // The second request shows that a token cached for kSignIn is not handed out for kSend. The two
  // calls after it then find one entry in each cache, which keeps the count at two.
  EXPECT_EQ(token_at(kNow, 7, TokenCache::kSend, &microsoft(), kGraphSendScope).value(), "at-2");
  EXPECT_EQ(token_at(kNow, 7, TokenCache::kSignIn, &microsoft()).value(), "at-1");
  EXPECT_EQ(token_at(kNow, 7, TokenCache::kSend, &microsoft(), kGraphSendScope).value(), "at-2");
  ASSERT_EQ(stub.request_count(), 2u);
  // Index 1 in both places: the second request, and in it the field after client_id, which is the
  // scope given by the caller.
  EXPECT_EQ(form_fields(stub.requests()[1].body)[1],
            (std::pair<std::string, std::string>{"scope", "https://graph.microsoft.com/Mail.Send offline_access"}));

  // Another account has entries of its own.
  store_refresh_token(8, "rt8");
  EXPECT_EQ(token_at(kNow, 8, TokenCache::kSignIn, &microsoft()).value(), "at-3");
  // Forgetting account 7 makes both its caches fetch again, giving "at-4" and "at-5". Account 8
  // still gets its "at-3", so the clearing is limited to one account.
  forget_oauth_tokens(7);
  EXPECT_EQ(token_at(kNow, 7, TokenCache::kSignIn, &microsoft()).value(), "at-4");
  EXPECT_EQ(token_at(kNow, 7, TokenCache::kSend, &microsoft(), kGraphSendScope).value(), "at-5");
  EXPECT_EQ(token_at(kNow, 8, TokenCache::kSignIn, &microsoft()).value(), "at-3");
  forget_oauth_tokens(12345);  // nothing cached: not an error
}

TEST_F(OAuthAccessToken, FailuresAndTheirKinds) {
  const struct {
    const char* name;
    bool registered;
    const char* refresh_token;  // nullptr: none stored
    int status;
    const char* body;
    // True for the failures that count as sign-in problems: no registration, no stored token, or
    // an `error` member in the answer, even with status 200. False when the answer cannot be
    // decoded or carries no access token.
    bool auth;
    const char* text;  // exact, or the start when it ends in "..."
  } cases[] = {
      {"no_registration", false, "rt", 200, "{}", true, "Sign in with Google is not set up in this build"},
      {"no_stored_token", true, nullptr, 200, "{}", true, "Work needs a new sign-in"},
      {"refused_with_description", true, "rt", 400,
       R"({"error":"invalid_grant","error_description":"Token has been expired or revoked."})", true,
       "Work needs a new sign-in (Token has been expired or revoked.)"},
      {"refused_without_description", true, "rt", 400, R"({"error":"invalid_grant"})", true,
       "Work needs a new sign-in (invalid_grant)"},
      {"multi_line_description_kept_whole", true, "rt", 400,
       R"({"error":"invalid_grant","error_description":"AADSTS70000: bad\r\nTrace ID: 1"})", true,
       "Work needs a new sign-in (AADSTS70000: bad\r\nTrace ID: 1)"},
      {"error_wins_over_access_token", true, "rt", 200, R"({"error":"x","access_token":"a"})", true,
       "Work needs a new sign-in (x)"},
      {"no_access_token", true, "rt", 200, R"({"token_type":"Bearer"})", false, "Google returned no access token"},
      {"html_500", true, "rt", 500, "<html>oops</html>", false, "error decoding response body (HTTP 500): ..."},
      {"duplicate_key", true, "rt", 200, R"({"access_token":"a","access_token":"b"})", false,
       "error decoding response body (HTTP 200): ..."},
  };
  for (const auto& c : cases) {
    forget_oauth_tokens(7);
    // A new store for each case keeps a token stored by an earlier row from reaching
    // "no_stored_token".
    platform::MemoryCredentialStore fresh;
    platform::use_credential_store(&fresh);
    if (c.refresh_token != nullptr) ASSERT_TRUE(platform::store_secret(7, c.refresh_token));
    if (c.registered) {
      use_oauth_clients_for_testing(test_clients());
    } else {
      use_oauth_clients_for_testing(std::map<std::string, OAuthClient>{});
    }
    stub.answer({c.status, c.status == 500 ? "text/html" : "application/json", c.body});

    auto t = token_at(kNow);
    ASSERT_FALSE(t) << c.name;
    EXPECT_EQ(t.error().is_auth(), c.auth) << c.name;
    const std::string text = error_text(t.error());
    const std::string want = c.text;
    // The tail of a decoding error is the JSON reader's wording, so those rows fix only the start.
    // The three dots are cut off, and rfind(prefix, 0) == 0 holds only if the text begins with the
    // rest.
    if (want.ends_with("...")) {
      EXPECT_EQ(text.rfind(want.substr(0, want.size() - 3), 0), 0u) << c.name << ": " << text;
    } else {
      EXPECT_EQ(text, want) << c.name;
    }
    // A failed refresh changes nothing: the stored token stays, nothing is cached.
    EXPECT_EQ(fresh.get(platform::kService, "account-7").value(),
              c.refresh_token ? std::optional<std::string>(c.refresh_token) : std::nullopt)
        << c.name;
    // `fresh` ends with this pass of the loop, so the fixture's store is put back before that.
    platform::use_credential_store(&store);
  }
  // Nothing was cached by any of them: a good answer now is fetched, not served from memory.
  use_oauth_clients_for_testing(test_clients());
  // The cases wrote to stores of their own, so the fixture's store gets its token only now.
  store_refresh_token(7, "rt");
  answer_json(200, R"({"access_token":"fresh"})");
  EXPECT_EQ(token_at(kNow).value(), "fresh");
}

TEST_F(OAuthAccessToken, AFailedRefreshKeepsTheEarlierEntry) {
  store_refresh_token(7, "rt");
  answer_json(200, R"({"access_token":"first","expires_in":1000})");
  ASSERT_EQ(token_at(kNow).value(), "first");
  answer_json(400, R"({"error":"temporarily_unavailable"})");
  // Of the 1000 s, 120 are left at this time, which is just too few for reuse, so the provider is
  // asked and refuses.
  ASSERT_FALSE(token_at(kNow + 880));  // due for a refresh, which fails
  // The entry is still there: asked with an earlier clock, it is served without a request.
  const std::size_t requests = stub.request_count();
  // At kNow + 1 the first token has 999 s left. Had the failed refresh removed the entry, this
  // call would go to the stub and get the 400 answer.
  EXPECT_EQ(token_at(kNow + 1).value(), "first");
  EXPECT_EQ(stub.request_count(), requests);
  EXPECT_EQ(stored(7), "rt");
}

TEST_F(OAuthAccessToken, TheCommandFormUsesTheClock) {
  store_refresh_token(7, "rt");
  answer_counting();
  // This overload takes no time and reads the real clock. The stub's lifetime of 3600 s leaves
  // ample room above the margin, so the second call is served from memory however slowly the test
  // runs within reason.
  auto a = get_access_token(7, "Work", google(), TokenCache::kSignIn, std::nullopt);
  auto b = get_access_token(7, "Work", google(), TokenCache::kSignIn, std::nullopt);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, "at-1");
  EXPECT_EQ(*b, "at-1");
  EXPECT_EQ(stub.request_count(), 1u);
}

}  // namespace
}  // namespace tovrel::oauth
