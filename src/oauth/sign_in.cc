/*
 * Runs a browser sign-in from the provider lookup to a pending refresh token. sign_in opens the
 * loopback listener first, because its port is part of the redirect URI, then hands the
 * authorization URL to the opener and blocks in wait_for_code until a callback is judged or the
 * deadline passes. The code is exchanged through request_token together with the verifier behind
 * the challenge. The refresh token is put aside only after the answer has passed its checks, so a
 * sign-in that fails one leaves nothing pending.
 */
#include "oauth/sign_in.h"

#include <fmt/format.h>

#include <exception>
#include <optional>

#include "lib/log.h"
#include "oauth/callback.h"
#include "oauth/client_config.h"
#include "oauth/id_token.h"
#include "oauth/loopback.h"
#include "oauth/pending.h"
#include "oauth/pkce.h"
#include "oauth/providers.h"
#include "oauth/token_request.h"
#include "oauth/url_encoding.h"
#include "platform/opener.h"

namespace tovrel::oauth {
namespace {

constexpr std::string_view kLogTarget = "tovrel_lib::oauth";

// The redirect URI and the verifier serve twice: in the authorization URL, where the verifier
// appears only as its challenge, and again in the code exchange. Both must be the same values each
// time.
struct Secrets {
  std::string redirect_uri;
  std::string verifier;
  std::string challenge;
  std::string state;
};

// The challenge and the state go in unescaped, since base64url and hexadecimal digits hold no
// character that a query reserves. auth_params brings its own leading '&' and so follows the state
// directly.
std::string authorization_url(const OAuthProvider& provider, const OAuthClient& client, const Secrets& s) {
  return fmt::format(
      "{}?client_id={}&redirect_uri={}&response_type=code&scope={}&code_challenge={}"
      "&code_challenge_method=S256&state={}{}",
      provider.auth_url, percent_encode(client.client_id), percent_encode(s.redirect_uri),
      percent_encode(provider.scope), s.challenge, s.state, provider.auth_params);
}

// Waits for the browser's callback and answers the code it brings.
Result<std::string> wait_for_code(LoopbackListener& listener, const OAuthProvider& provider, const std::string& state,
                                  std::chrono::steady_clock::time_point deadline) {
  // Set by the handler and read once serve has returned; it stays empty while no request was a
  // callback.
  std::optional<CallbackVerdict> outcome;
  const auto handler = [&](std::string_view request) -> LoopbackListener::Reply {
    CallbackVerdict v = judge_callback(parse_callback_query(request), state);
    switch (v.kind) {
      case CallbackVerdict::Kind::kNotACallback:
        return {std::string(kNotFoundAnswer), false};
      case CallbackVerdict::Kind::kNotOurs:
        outcome = std::move(v);
        return {oauth_result_page("Something went wrong", "Please try again from Tovrel."), true};
      case CallbackVerdict::Kind::kCancelled:
        outcome = std::move(v);
        return {oauth_result_page("Sign-in cancelled", "You can close this tab and try again in Tovrel."), true};
      case CallbackVerdict::Kind::kCode:
        outcome = std::move(v);
        return {oauth_result_page("You're signed in", "You can close this tab and go back to Tovrel."), true};
    }
    // The four kinds above have returned already; this gives the lambda an answer on every path.
    return {std::string(kNotFoundAnswer), false};
  };

  const LoopbackListener::End end = TOVREL_TRY(listener.serve(handler, deadline));
  // The test of outcome also guards the dereferences below.
  if (end == LoopbackListener::End::kDeadline || !outcome) return fail("Sign-in took too long, please try again");
  if (outcome->kind == CallbackVerdict::Kind::kNotOurs) return fail("Sign-in response did not match, please try again");
  if (outcome->kind == CallbackVerdict::Kind::kCancelled) {
    return fail(fmt::format("{} sign-in was cancelled ({})", provider.name, outcome->detail));
  }
  // For a code verdict, detail is the authorization code; for a cancelled one it was the reason
  // quoted above.
  return std::move(outcome->detail);
}

Result<SignedIn> sign_in(std::string_view provider_id, const LinkOpener& open, std::chrono::milliseconds deadline) {
  const OAuthProvider* provider = find_oauth_provider(provider_id);
  if (provider == nullptr) return fail("Unknown sign-in provider");
  const std::optional<OAuthClient> client = oauth_client_credentials(provider->id);
  // Checked before a port or the browser is opened, so a build without the registration fails at
  // once. request_token looks the registration up again for itself.
  if (!client) return fail(fmt::format("Sign in with {} is not set up in this build", provider->name));

  std::string code;
  Secrets s;
  {
    // The listeners live only while we wait: a browser that comes back later finds none.
    LoopbackListener listener = TOVREL_TRY(LoopbackListener::open(provider->redirect_host == "localhost"));
    s.redirect_uri = fmt::format("http://{}:{}", provider->redirect_host, listener.port());
    s.verifier = TOVREL_TRY(make_code_verifier());
    s.challenge = code_challenge(s.verifier);
    s.state = TOVREL_TRY(make_state());

    TOVREL_TRY(open(authorization_url(*provider, *client, s)));
    log::info(kLogTarget, "{} sign-in: waiting for the browser on port {}", provider->name, listener.port());
    code = TOVREL_TRY(wait_for_code(listener, *provider, s.state, std::chrono::steady_clock::now() + deadline));
  }

  // No scope is named here, so the provider's token_scope applies: IMAP and SMTP without Mail.Send
  // for Microsoft, no scope field for Google.
  const TokenResponse answer = TOVREL_TRY(request_token(*provider,
                                                        {{"code", code},
                                                         {"redirect_uri", s.redirect_uri},
                                                         {"grant_type", "authorization_code"},
                                                         {"code_verifier", s.verifier}},
                                                        std::nullopt));
  // A refusal arrives as a successful Result, so it must be tested before the tokens are looked
  // at.
  if (answer.error) {
    return fail(fmt::format("{} refused the sign-in: {}", provider->name,
                            answer.error_description ? *answer.error_description : *answer.error));
  }
  if (!answer.refresh_token) {
    return fail(fmt::format("{} did not return a refresh token, please try again", provider->name));
  }
  // Without an ID token the claims stay empty and the check below ends the sign-in: the e-mail is
  // half of the pending key, so the refresh token could not be filed without it.
  const IdTokenClaims claims = answer.id_token ? read_id_token_claims(*answer.id_token) : IdTokenClaims{};
  if (claims.email.empty()) {
    return fail(fmt::format("Could not read the email address of this {} account", provider->name));
  }

  put_pending_refresh_token(pending_key(provider->id, claims.email), *answer.refresh_token);
  log::info(kLogTarget, "{} sign-in finished", provider->name);
  return SignedIn{claims.email, claims.name};
}

}  // namespace

Result<SignedIn> oauth_sign_in(std::string_view provider_id) {
  return oauth_sign_in(provider_id, platform::open_link, kSignInDeadline);
}

Result<SignedIn> oauth_sign_in(std::string_view provider_id, const LinkOpener& open,
                               std::chrono::milliseconds deadline) {
  // The opener is the caller's code; nothing it throws may cross the command.
  try {
    return sign_in(provider_id, open, deadline);
  } catch (const std::exception& e) {
    // Only an exception gets this prefix; errors returned as a Result pass through unchanged.
    return fail(fmt::format("sign-in failed: {}", e.what()));
  }
}

}  // namespace tovrel::oauth
