// One request to a provider's token endpoint: the code exchange of the interactive sign-in
// and the refresh of an access token both go through request_token.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/error.h"
#include "oauth/providers.h"

namespace tovrel::oauth {

// What a token endpoint answers. Every field is optional: a missing key and JSON null both
// mean absent, keys not listed are ignored.
struct TokenResponse {
  std::optional<std::string> access_token;
  std::optional<std::string> refresh_token;
  std::optional<std::string> id_token;
  std::optional<std::string> error;
  std::optional<std::string> error_description;
  std::optional<std::int64_t> expires_in;  // seconds
};

// Reads a token endpoint's body. Refused with a text that names the problem: text that is not
// JSON, JSON that is not an object, a listed key of the wrong type, a key given twice.
Result<TokenResponse> parse_token_response(std::string_view body);

// Time limits of one token request. A stalled endpoint must not hold the engine or the outbox
// sender for long: the connect limit covers the TCP and TLS handshakes, the total limit the
// whole exchange.
struct HttpLimits {
  std::chrono::milliseconds connect = std::chrono::seconds(15);
  std::chrono::milliseconds total = std::chrono::seconds(60);
};

// POSTs a form to the provider's token endpoint and reads the answer whatever its HTTP status
// (an error answer with status 400 carries `error` and is read like any other). The fields, in
// order: client_id; client_secret when the registration has one; scope (the given one, else
// the provider's token_scope, else none); then `extra` in the caller's order.
//
// Errors, all plain: "Sign in with {} is not set up in this build" without a registration;
// the HTTP client's error when sending or receiving fails or a time limit passes; a decoding
// error when the body is not a token answer. Only HTTPS is spoken, with the server's
// certificate and host name checked against the system's root set ($SSL_CERT_FILE when set).
// Nothing of the form (the client secret, a code or a refresh token) is ever logged or put in
// an error text.
Result<TokenResponse> request_token(const OAuthProvider& provider,
                                    const std::vector<std::pair<std::string, std::string>>& extra,
                                    std::optional<std::string_view> scope, HttpLimits limits = {});

}  // namespace tovrel::oauth
