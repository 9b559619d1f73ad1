// The interactive sign-in end to end: a test browser follows the authorization URL to the
// loopback listener, and an HTTPS stub plays the provider's token endpoint.
#include "oauth/sign_in.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "harness/log_capture.h"
#include "oauth/base64url.h"
#include "oauth/callback.h"
#include "oauth/loopback.h"
#include "oauth/loopback_client.h"
#include "oauth/oauth_fixture.h"
#include "oauth/pending.h"
#include "oauth/pkce.h"
#include "oauth/url_encoding.h"

namespace tovrel::oauth {
namespace {

using namespace std::chrono_literals;
using Fields = std::vector<std::pair<std::string, std::string>>;

// Long enough never to pass in a test that expects the browser to come back.
constexpr auto kLongDeadline = 60s;
// For the tests that wait for the deadline on purpose.
constexpr auto kShortDeadline = 1s;

// A '+' stays a '+', unlike in a form body: the authorization URL is expected to write its spaces
// as %20.
std::string url_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Two characters must follow the '%'. In "a%2" the sign is at 1 and 1 + 2 is not below 3, so
    // it is copied as it stands instead of being decoded from half an escape.
    if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The authorization URL as the browser sees it.
struct AuthRequest {
  // Kept undecoded, so that tests can compare the exact encoding and the order of the parameters.
  std::string url;
  std::string base;                           // before "?"
  std::map<std::string, std::string> params;  // decoded
  std::string host;                           // of the redirect URI: "127.0.0.1" or "localhost"
  std::uint16_t port = 0;

  // Throws std::out_of_range if the URL had no state, where operator[] would insert an empty one
  // and could not be used in a const method.
  std::string state() const { return params.at("state"); }
};

// Splits the query at '&' and '=' before decoding the values, then takes the listener's host and
// port from the decoded redirect_uri. The URL must have a redirect_uri with an explicit port;
// without one the number conversion throws.
AuthRequest parse_auth_url(const std::string& url) {
  AuthRequest a;
  a.url = url;
  const std::size_t q = url.find('?');
  a.base = url.substr(0, q);
  std::string_view rest = std::string_view(url).substr(q + 1);
  while (!rest.empty()) {
    const std::string_view piece = rest.substr(0, rest.find('&'));
    const std::size_t eq = piece.find('=');
    a.params[std::string(piece.substr(0, eq))] = url_decode(piece.substr(eq + 1));
    // Drops the piece and its '&', capped for the last one: "a=1&b=2" first loses 4 of its 7
    // characters, then the remaining 3.
    rest.remove_prefix(std::min(rest.size(), piece.size() + 1));
  }
  const std::string& redirect = a.params["redirect_uri"];  // http://HOST:PORT
  const std::size_t colon = redirect.rfind(':');
  a.host = redirect.substr(7, colon - 7);
  a.port = static_cast<std::uint16_t>(std::stoi(redirect.substr(colon + 1)));
  return a;
}

// Plays the browser: the opener hands it the URL and returns at once, as the desktop's link
// opener does; the script then talks to the listener from a thread of its own.
class Browser {
 public:
  using Script = std::function<void(Browser&, const AuthRequest&)>;
  explicit Browser(Script script) : script_(std::move(script)) {}
  // Destroying a std::thread that is still joinable terminates the process, so the join must also
  // happen when an ASSERT leaves the test early.
  ~Browser() { join(); }

  LinkOpener opener() {
    // The URL is parsed and counted before the thread starts, so the script finds `seen_` filled
    // in. A Browser is good for one opening: assigning a new thread over one that was not joined
    // would terminate the process.
    return [this](std::string_view url) -> Result<void> {
      seen_ = parse_auth_url(std::string(url));
      ++opened_;
      thread_ = std::thread([this] { script_(*this, *seen_); });
      return {};
    };
  }
  void join() {
    // False when the browser was never opened or has been joined before, which lets the tests,
    // answers() and the destructor each call this in turn.
    if (thread_.joinable()) thread_.join();
  }

  // Sends a GET for `target` to the redirect URI's address and keeps the answer.
  std::string get(const AuthRequest& a, const std::string& target, const std::string& address = "127.0.0.1") {
    // The address to connect to is separate from the host the request names, so a request sent to
    // ::1 can still carry "localhost" and the port.
    std::string answer = exchange(address, a.port, get_request(target, a.host + ":" + std::to_string(a.port)));
    std::lock_guard lock(mu_);
    answers_.push_back(answer);
    return answer;
  }
  std::vector<std::string> answers() {
    // Waits for the script to finish, so the list is complete. It must not be called from inside
    // the script, where the thread would be joining itself.
    join();
    std::lock_guard lock(mu_);
    return answers_;
  }
  // Valid only once the opener has run; before that the optional is empty.
  const AuthRequest& seen() const { return *seen_; }
  int opened() const { return opened_; }

 private:
  Script script_;
  std::optional<AuthRequest> seen_;
  int opened_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::vector<std::string> answers_;
};

// The expected pages are built with oauth_result_page, so these tests pin the headline and the
// text but not the markup around them.
const std::string kSignedIn = oauth_result_page("You're signed in", "You can close this tab and go back to Tovrel.");
const std::string kMismatch = oauth_result_page("Something went wrong", "Please try again from Tovrel.");
const std::string kCancelled =
    oauth_result_page("Sign-in cancelled", "You can close this tab and try again in Tovrel.");
const std::string kNotFound(kNotFoundAnswer);

std::string id_token(const std::string& claims) {
  // Three parts joined by dots, as in a JWT. Only the middle one changes with the claims; the
  // outer two are the same in every token.
  return "eyJhbGciOiJSUzI1NiIsImtpZCI6IjEifQ." + base64url_encode(claims) + ".c2ln";
}

std::string token_answer(const std::string& claims, const std::string& refresh = "1//0g-refresh") {
  nlohmann::json j = {{"access_token", "ya29.access"},
                      {"expires_in", 3599},
                      {"token_type", "Bearer"},
                      {"refresh_token", refresh},
                      {"id_token", id_token(claims)}};
  return j.dump();
}

// The code goes into the URL as given, so it must already be percent-encoded. The default contains
// %2F and has to reach the token endpoint as a plain '/'.
std::string callback(const AuthRequest& a, const std::string& code = "4%2F0AeaYSHB-code") {
  return "/?state=" + a.state() + "&code=" + code + "&scope=email%20openid";
}

class OAuthSignIn : public OAuthStubTest {
 protected:
  // The default answer for each test, which a later answer_json or stub.answer replaces. The
  // address is in mixed case so that a sign-in shows whether it is lowercased.
  void SetUp() override { answer_json(200, token_answer(R"({"email":"Ann.Lee@Example.com","name":"Ann Lee"})")); }

  // Answers each provider's endpoint with an address and refresh token of its own.
  void answer_with_provider() {
    stub.answer_with([](const testing::HttpsStub::Request& req) {
      const std::string who = req.path.ends_with("google") ? "g" : "m";
      return testing::HttpsStub::Answer{
          200, "application/json", token_answer(R"({"email":")" + who + R"(@example.com"})", "rt-for-" + req.path)};
    });
  }

  Result<SignedIn> run(const char* provider, Browser& browser, std::chrono::milliseconds deadline = kLongDeadline) {
    auto r = oauth_sign_in(provider, browser.opener(), deadline);
    // The sign-in can return while the script is still reading its last answer. Joining here lets
    // the tests look at the browser's records afterwards without a race.
    browser.join();
    return r;
  }
};

TEST_F(OAuthSignIn, GoogleEndToEnd) {
  Browser browser([](Browser& b, const AuthRequest& a) {
    // Browsers ask for an icon on their own. The 404 must leave the listener waiting, or the
    // callback after it would find nobody.
    b.get(a, "/favicon.ico");
    b.get(a, callback(a));
  });
  // Capturing starts before the sign-in, so whatever it logs can be searched for secrets at the
  // end.
  testing::LogCapture log;
  auto r = run("google", browser);
  ASSERT_TRUE(r) << error_text(r.error());
  EXPECT_EQ(*r, (SignedIn{"ann.lee@example.com", "Ann Lee"}));
  EXPECT_EQ(browser.answers(), (std::vector<std::string>{kNotFound, kSignedIn}));

  // The authorization URL, piece by piece in its order.
  const AuthRequest& a = browser.seen();
  EXPECT_EQ(a.host, "127.0.0.1");
  const std::string challenge = a.params.at("code_challenge");
  const std::string state = a.state();
  // Nothing has to answer at this address: Browser only parses the URL and talks to the loopback
  // listener directly.
  EXPECT_EQ(a.url, "https://127.0.0.1:1/auth/google?client_id=" + percent_encode(kTestGoogleId) +
                       "&redirect_uri=http%3A%2F%2F127.0.0.1%3A" + std::to_string(a.port) +
                       "&response_type=code&scope=https%3A%2F%2Fmail.google.com%2F%20openid%20email%20profile"
                       "&code_challenge=" +
                       challenge + "&code_challenge_method=S256&state=" + state +
                       "&access_type=offline&prompt=consent");
  EXPECT_EQ(state.size(), 16u);
  EXPECT_EQ(state.find_first_not_of("0123456789abcdef"), std::string::npos);

  // The code exchange: the verifier behind the challenge, the redirect URI, no scope.
  const auto reqs = stub.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].path, "/token/google");
  const Fields fields = form_fields(reqs[0].body);
  // The fields are read by index below, so their number is settled first.
  ASSERT_EQ(fields.size(), 6u) << reqs[0].body;
  EXPECT_EQ(fields[0], (std::pair<std::string, std::string>{"client_id", std::string(kTestGoogleId)}));
  EXPECT_EQ(fields[1], (std::pair<std::string, std::string>{"client_secret", std::string(kTestGoogleSecret)}));
  EXPECT_EQ(fields[2], (std::pair<std::string, std::string>{"code", "4/0AeaYSHB-code"}));
  EXPECT_EQ(fields[3],
            (std::pair<std::string, std::string>{"redirect_uri", "http://127.0.0.1:" + std::to_string(a.port)}));
  EXPECT_EQ(fields[4], (std::pair<std::string, std::string>{"grant_type", "authorization_code"}));
  EXPECT_EQ(fields[5].first, "code_verifier");
  EXPECT_EQ(fields[5].second.size(), 64u);
  // Recomputing the challenge from the verifier that was sent proves that the two belong together,
  // although both are new to the test.
  EXPECT_EQ(code_challenge(fields[5].second), challenge);

  // The refresh token waits for the account to be saved; the listener is gone.
  EXPECT_EQ(take_pending_refresh_token("google:ann.lee@example.com"), "1//0g-refresh");
  EXPECT_FALSE(LoopbackClient::connect("127.0.0.1", a.port));
  const std::string text = log.text();
  // The values are searched for in decoded form, as the token endpoint receives or returns them.
  // The verifier is known only from the recorded request, so this check has to come after the
  // exchange.
  for (std::string_view secret : {std::string_view(kTestGoogleSecret), std::string_view("1//0g-refresh"),
                                  std::string_view("4/0AeaYSHB-code"), std::string_view(fields[5].second)}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << text;
  }
}

TEST_F(OAuthSignIn, MicrosoftListensOnBothLoopbacksAndSendsItsTokenScope) {
  // These claims have no "email", so the address must come from "preferred_username", lowercased
  // like the other.
  answer_json(200, token_answer(R"({"preferred_username":"Bob@Contoso.onmicrosoft.com","name":"Bob"})", "M.R3_rt"));
  // The probe listener is gone when the lambda returns, before the sign-in opens its own.
  const bool has_v6 = [] {
    auto l = LoopbackListener::open(true);
    return l && l->listens_on_ipv6();
  }();
  Browser browser([has_v6](Browser& b, const AuthRequest& a) {
    b.get(a, "/favicon.ico", "127.0.0.1");
    // The icon was requested over IPv4, so with ::1 available a single sign-in has to serve both
    // addresses. Without it the callback falls back to IPv4 and the rest of the test still holds.
    b.get(a, callback(a, "M.C5_code"), has_v6 ? "::1" : "127.0.0.1");
  });
  auto r = run("microsoft", browser);
  ASSERT_TRUE(r) << error_text(r.error());
  EXPECT_EQ(*r, (SignedIn{"bob@contoso.onmicrosoft.com", "Bob"}));
  EXPECT_EQ(browser.answers(), (std::vector<std::string>{kNotFound, kSignedIn}));

  const AuthRequest& a = browser.seen();
  EXPECT_EQ(a.host, "localhost");
  EXPECT_EQ(a.url, "https://127.0.0.1:1/auth/microsoft?client_id=" + std::string(kTestMicrosoftId) +
                       "&redirect_uri=http%3A%2F%2Flocalhost%3A" + std::to_string(a.port) +
                       "&response_type=code&scope=" + percent_encode(microsoft().scope) +
                       "&code_challenge=" + a.params.at("code_challenge") +
                       "&code_challenge_method=S256&state=" + a.state() + "&prompt=select_account");
  const Fields fields = form_fields(stub.requests().at(0).body);
  ASSERT_EQ(fields.size(), 6u);
  EXPECT_EQ(fields[0].first, "client_id");
  // The scope stands where Google's exchange has the client secret, since this registration has
  // none. It is the provider's token_scope, not the longer scope from the authorization URL.
  EXPECT_EQ(fields[1], (std::pair<std::string, std::string>{"scope", std::string(*microsoft().token_scope)}));
  EXPECT_EQ(fields[2], (std::pair<std::string, std::string>{"code", "M.C5_code"}));
  EXPECT_EQ(fields[3],
            (std::pair<std::string, std::string>{"redirect_uri", "http://localhost:" + std::to_string(a.port)}));
  EXPECT_EQ(take_pending_refresh_token("microsoft:bob@contoso.onmicrosoft.com"), "M.R3_rt");
}

TEST_F(OAuthSignIn, ACallbackOnAnotherPathSentInPiecesIsAccepted) {
  Browser browser([](Browser&, const AuthRequest& a) {
    auto c = LoopbackClient::connect("127.0.0.1", a.port);
    ASSERT_TRUE(c);
    const std::string request = get_request("/oauth2/callback?code=abc&state=" + a.state());
    // The cuts at 12 and 52 leave no gap, as the second piece is 40 bytes long. The pauses make it
    // likely that each piece is read separately.
    c->send(request.substr(0, 12));
    std::this_thread::sleep_for(30ms);
    c->send(request.substr(12, 40));
    std::this_thread::sleep_for(30ms);
    c->send(request.substr(52));
    // This script talks to the listener without Browser::get, so answers() stays empty and the
    // page has to be checked here.
    EXPECT_EQ(c->read_all(), kSignedIn);
  });
  auto r = run("google", browser);
  ASSERT_TRUE(r) << error_text(r.error());
  EXPECT_EQ(form_fields(stub.requests().at(0).body)[2], (std::pair<std::string, std::string>{"code", "abc"}));
}

// A code without our state is never exchanged: the browser is told "Something went wrong"
// and the command ends at once, whatever the deadline, so the user can start again.
TEST_F(OAuthSignIn, ACodeWithoutOurStateEndsTheSignInAtOnce) {
  // A wrong state, no state at all, and a wrong state on another path. The listener's own state is
  // new for each sign-in, so a fixed one does not match it.
  const std::vector<std::string> targets = {"/?code=forged&state=ffffffffffffffff", "/?code=forged",
                                            "/callback?code=c&state=0123456789abcdef"};
  for (const std::string& target : targets) {
    Browser browser([&](Browser& b, const AuthRequest& a) { b.get(a, target); });
    auto r = run("google", browser);  // the full 300 s deadline: only the answer may end it
    ASSERT_FALSE(r) << target;
    EXPECT_FALSE(r.error().is_auth());
    EXPECT_EQ(error_text(r.error()), "Sign-in response did not match, please try again") << target;
    EXPECT_EQ(browser.answers(), std::vector<std::string>{kMismatch}) << target;
  }
  // The stub counts across the whole loop, so zero means that none of the codes was sent to the
  // token endpoint.
  EXPECT_EQ(stub.request_count(), 0u);
}

// An error from the provider ends the sign-in as cancelled, with or without our state.
TEST_F(OAuthSignIn, AnErrorWithoutOurStateCancelsTheSignIn) {
  for (const std::string query : {"error=access_denied", "error=access_denied&state=0000000000000000"}) {
    Browser browser([&](Browser& b, const AuthRequest& a) { b.get(a, "/?" + query); });
    auto r = run("google", browser);
    ASSERT_FALSE(r) << query;
    // Without a description, the error code itself appears in the message.
    EXPECT_EQ(error_text(r.error()), "Google sign-in was cancelled (access_denied)") << query;
    EXPECT_EQ(browser.answers(), std::vector<std::string>{kCancelled}) << query;
  }
  EXPECT_EQ(stub.request_count(), 0u);
}

TEST_F(OAuthSignIn, NoCallbackInTimeIsTooLong) {
  const struct {
    const char* name;
    Browser::Script script;
  } cases[] = {
      {"nothing", [](Browser&, const AuthRequest&) {}},
      {"only_an_icon", [](Browser& b, const AuthRequest& a) { b.get(a, "/favicon.ico"); }},
      {"stalled_mid_request",
       [](Browser&, const AuthRequest& a) {
         auto c = LoopbackClient::connect("127.0.0.1", a.port);
         ASSERT_TRUE(c);
         // The code and state are the right ones, but the headers never end. The sign-in must run
         // out of time instead of acting on an unfinished request.
         c->send("GET /?code=c&state=" + a.state() + " HTTP/1.1\r\nHost:");
         EXPECT_EQ(c->read_all(), "");  // dropped unanswered when the sign-in ends
       }},
  };
  for (const auto& c : cases) {
    Browser browser(c.script);
    auto r = run("google", browser, kShortDeadline);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(error_text(r.error()), "Sign-in took too long, please try again") << c.name;
    // The listener is closed: a browser that comes back later finds nobody.
    EXPECT_FALSE(LoopbackClient::connect("127.0.0.1", browser.seen().port)) << c.name;
  }
  EXPECT_EQ(stub.request_count(), 0u);
}

TEST_F(OAuthSignIn, TheUserCancels) {
  // The first description decodes to "The user said no.", a line break and a trace line, and only
  // the first line is shown. A description that is present but empty still wins over the error
  // code, which gives "()". An error next to a code counts as a cancellation, even with the right
  // state.
  const struct {
    const char* name;
    std::string query;  // after "state=<ours>&"
    const char* error;
  } cases[] = {
      {"first_line_of_the_description", "error=access_denied&error_description=The+user+said+no.%0D%0ATrace+ID%3A+1234",
       "Google sign-in was cancelled (The user said no.)"},
      {"error_alone", "error=access_denied", "Google sign-in was cancelled (access_denied)"},
      {"empty_description", "error=access_denied&error_description=", "Google sign-in was cancelled ()"},
      {"error_and_code", "error=access_denied&code=4%2F0Ab", "Google sign-in was cancelled (access_denied)"},
  };
  for (const auto& c : cases) {
    Browser browser([&c](Browser& b, const AuthRequest& a) { b.get(a, "/?state=" + a.state() + "&" + c.query); });
    auto r = run("google", browser);
    ASSERT_FALSE(r) << c.name;
    EXPECT_FALSE(r.error().is_auth());
    EXPECT_EQ(error_text(r.error()), c.error) << c.name;
    EXPECT_EQ(browser.answers(), std::vector<std::string>{kCancelled}) << c.name;
  }
  EXPECT_EQ(stub.request_count(), 0u);
}

TEST_F(OAuthSignIn, WhatTheTokenEndpointAnswersDecides) {
  // A refusal keeps its whole description here, line break included, while the browser's error is
  // cut to one line. "ann" is no address in either claim because it has no '@', and '+' and '/'
  // are outside the base64url alphabet. A repeated key makes the whole answer unreadable instead
  // of letting one value win.
  const struct {
    const char* name;
    int status;
    std::string body;
    const char* error;  // exact, or the start when it ends in "..."
  } cases[] = {
      {"refused_whole_description", 400, R"({"error":"invalid_grant","error_description":"Bad Request\nline two"})",
       "Google refused the sign-in: Bad Request\nline two"},
      {"refused_without_description", 400, R"({"error":"invalid_grant"})", "Google refused the sign-in: invalid_grant"},
      {"no_refresh_token", 200, R"({"access_token":"a","id_token":")" + id_token(R"({"email":"a@b.c"})") + "\"}",
       "Google did not return a refresh token, please try again"},
      {"no_id_token", 200, R"({"access_token":"a","refresh_token":"r"})",
       "Could not read the email address of this Google account"},
      {"no_address_in_the_claims", 200, token_answer(R"({"email":"ann","preferred_username":"ann","name":"Ann"})"),
       "Could not read the email address of this Google account"},
      {"id_token_not_base64url", 200, R"({"refresh_token":"r","id_token":"a.b+c/d.e"})",
       "Could not read the email address of this Google account"},
      {"html_error_page", 500, "<html><h1>500</h1></html>", "error decoding response body (HTTP 500): ..."},
      {"not_json", 200, "access_token=a&refresh_token=r", "error decoding response body (HTTP 200): ..."},
      {"duplicate_key", 200, R"({"refresh_token":"r","refresh_token":"s"})",
       "error decoding response body (HTTP 200): ..."},
      {"wrong_type", 200, R"({"refresh_token":7})", "error decoding response body (HTTP 200): ..."},
  };
  for (const auto& c : cases) {
    stub.answer({c.status, c.status == 500 ? "text/html" : "application/json", c.body});
    Browser browser([](Browser& b, const AuthRequest& a) { b.get(a, callback(a)); });
    auto r = run("google", browser);
    ASSERT_FALSE(r) << c.name;
    EXPECT_FALSE(r.error().is_auth()) << c.name;
    const std::string text = error_text(r.error());
    const std::string want = c.error;
    if (want.ends_with("...")) {
      // Calling rfind with position 0 tests for a prefix: without its three dots, the expected
      // text must open the message. The decoder's own details after the colon are left open.
      EXPECT_EQ(text.rfind(want.substr(0, want.size() - 3), 0), 0u) << c.name << ": " << text;
    } else {
      EXPECT_EQ(text, want) << c.name;
    }
    // The page already said "You're signed in"; nothing is left pending.
    EXPECT_EQ(browser.answers(), std::vector<std::string>{kSignedIn}) << c.name;
    EXPECT_EQ(take_pending_refresh_token("google:a@b.c"), std::nullopt) << c.name;
    EXPECT_EQ(take_pending_refresh_token("google:ann"), std::nullopt) << c.name;
  }
}

TEST_F(OAuthSignIn, ASecondSignInForTheSameAddressReplacesThePendingToken) {
  for (const char* refresh : {"first-rt", "second-rt"}) {
    answer_json(200, token_answer(R"({"email":"same@example.org"})", refresh));
    Browser browser([](Browser& b, const AuthRequest& a) { b.get(a, callback(a)); });
    auto r = run("google", browser);
    ASSERT_TRUE(r) << error_text(r.error());
    // The claims carry no name, which gives an empty one instead of an error.
    EXPECT_EQ(*r, (SignedIn{"same@example.org", ""}));
  }
  EXPECT_EQ(take_pending_refresh_token("google:same@example.org"), "second-rt");
  // Taking a token removes it, so the second call finds nothing, not even the token of the first
  // sign-in.
  EXPECT_EQ(take_pending_refresh_token("google:same@example.org"), std::nullopt);
}

TEST_F(OAuthSignIn, TwoSignInsAtOnceKeepTheirOwnListenersAndStates) {
  // The two exchanges can arrive in either order, so the stub must choose its answer by path and
  // not by turn.
  answer_with_provider();
  Browser g([](Browser& b, const AuthRequest& a) { b.get(a, callback(a, "g-code")); });
  Browser m([](Browser& b, const AuthRequest& a) { b.get(a, callback(a, "m-code")); });
  // Each result starts out as a failure and is written only by its own thread. Reading them is
  // fine once both threads are joined.
  Result<SignedIn> rg = fail("not run"), rm = fail("not run");
  std::thread tg([&] { rg = run("google", g); });
  std::thread tm([&] { rm = run("microsoft", m); });
  tg.join();
  tm.join();
  ASSERT_TRUE(rg) << error_text(rg.error());
  ASSERT_TRUE(rm) << error_text(rm.error());
  EXPECT_NE(g.seen().port, m.seen().port);
  EXPECT_NE(g.seen().state(), m.seen().state());
  EXPECT_EQ(take_pending_refresh_token("google:g@example.com"), "rt-for-/token/google");
  EXPECT_EQ(take_pending_refresh_token("microsoft:m@example.com"), "rt-for-/token/microsoft");
}

TEST_F(OAuthSignIn, RefusedBeforeTheBrowserOpens) {
  {
    Browser browser([](Browser&, const AuthRequest&) {});
    auto r = run("gmail", browser);
    ASSERT_FALSE(r);
    EXPECT_EQ(error_text(r.error()), "Unknown sign-in provider");
    EXPECT_EQ(browser.opened(), 0);
  }
  // Leaves Microsoft as the only registration. "google" is then a known provider without a client
  // id, which is a different refusal from an unknown id.
  use_oauth_clients_for_testing(std::map<std::string, OAuthClient>{{"microsoft", {std::string(kTestMicrosoftId), {}}}});
  {
    Browser browser([](Browser&, const AuthRequest&) {});
    auto r = run("google", browser);
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().is_auth());
    EXPECT_EQ(error_text(r.error()), "Sign in with Google is not set up in this build");
    EXPECT_EQ(browser.opened(), 0);
  }
  // The command form refuses the same way, before it would open a browser.
  auto r = oauth_sign_in("Google");
  // The id is checked before the registration: "Google" is reported as unknown, although Google is
  // not set up here either.
  ASSERT_FALSE(r);
  EXPECT_EQ(error_text(r.error()), "Unknown sign-in provider");
  r = oauth_sign_in("google");
  ASSERT_FALSE(r);
  EXPECT_EQ(error_text(r.error()), "Sign in with Google is not set up in this build");
}

TEST_F(OAuthSignIn, ABrowserThatCannotBeOpenedEndsTheSignIn) {
  std::uint16_t port = 0;
  auto r = oauth_sign_in(
      "google",
      [&](std::string_view url) -> Result<void> {
        // The URL already holds the real port, so the listener is open before the opener is
        // called. Keeping the port allows the check that it was closed afterwards.
        port = parse_auth_url(std::string(url)).port;
        return fail("no program is set for https links");
      },
      kLongDeadline);
  ASSERT_FALSE(r);
  EXPECT_EQ(error_text(r.error()), "no program is set for https links");
  // Still zero if the opener never ran, in which case the refused connection below would prove
  // nothing.
  ASSERT_NE(port, 0);
  EXPECT_FALSE(LoopbackClient::connect("127.0.0.1", port));
  // An opener that throws is an error too, never an exception out of the command.
  r = oauth_sign_in(
      "google", [](std::string_view) -> Result<void> { throw std::runtime_error("boom"); }, kLongDeadline);
  ASSERT_FALSE(r);
  EXPECT_EQ(error_text(r.error()), "sign-in failed: boom");
}

}  // namespace
}  // namespace tovrel::oauth
