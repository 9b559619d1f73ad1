// The per-sign-in secrets of the authorization-code flow: the PKCE code verifier and its S256
// challenge (RFC 7636), and the `state` value that ties the browser's callback to this
// sign-in. All random values come from OpenSSL's cryptographically secure generator.
#pragma once

#include <string>
#include <string_view>

#include "lib/error.h"

namespace tovrel::oauth {

inline constexpr std::string_view kVerifierAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
inline constexpr std::size_t kVerifierLength = 64;

// 64 characters, each kVerifierAlphabet[random 64-bit number % 66]. Fails only when the
// random generator does.
Result<std::string> make_code_verifier();

// base64url without padding of SHA-256(verifier): 43 characters.
std::string code_challenge(std::string_view verifier);

// A random 64-bit number as 16 lower-case hexadecimal digits, zero-padded.
Result<std::string> make_state();

}  // namespace tovrel::oauth
