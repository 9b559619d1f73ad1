// The interactive sign-in (command oauth_sign_in): the OAuth 2.0 authorization-code flow with
// PKCE (RFC 7636, S256) in the user's own browser, answered on a loopback listener
// (RFC 8252). It ends with the account's address and name for the account form, and leaves
// the refresh token pending (pending.h) until the account is saved. Nothing is stored.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "lib/error.h"

namespace tovrel::oauth {

// How long the user has to finish in the browser.
inline constexpr std::chrono::milliseconds kSignInDeadline = std::chrono::seconds(300);

// Who signed in, for the account form: the address (lower-cased) and the name, possibly empty.
struct SignedIn {
  std::string email;
  std::string name;
  bool operator==(const SignedIn&) const = default;
};

// Opens a link in the browser; the command passes platform::open_link.
using LinkOpener = std::function<Result<void>(std::string_view url)>;

// The command: opens the authorization URL with the desktop's link opener and waits up to
// kSignInDeadline.
Result<SignedIn> oauth_sign_in(std::string_view provider_id);

// The same with the opener and the deadline given, which is how the tests play the browser.
// The deadline counts from the moment the opener returned and covers waiting for the callback
// only, not the code exchange that follows.
//
// Errors, all plain: "Unknown sign-in provider"; "Sign in with {} is not set up in this build";
// the operating system's error when the listener cannot be opened or stops accepting; the
// opener's error; "{} sign-in was cancelled ({})"; "Sign-in took too long, please try again"
// when the deadline passes; "Sign-in response did not match, please try again" as soon as a
// code comes without our state; the code exchange's error;
// "{} refused the sign-in: {}"; "{} did not return a refresh token, please try again";
// "Could not read the email address of this {} account".
Result<SignedIn> oauth_sign_in(std::string_view provider_id, const LinkOpener& open,
                               std::chrono::milliseconds deadline);

}  // namespace tovrel::oauth
