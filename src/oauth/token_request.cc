/*
 * Builds the form for a token endpoint, posts it and turns the JSON body into a TokenResponse.
 * request_token puts the common fields first, then the caller's, and passes the body to
 * parse_token_response, which reads key by key and stops at the first one of the wrong type.
 * Transport and decoding failures come back as errors with context. A refusal by the provider is a
 * successful result with `error` set, which callers must test for.
 */
#include "oauth/token_request.h"

#include <fmt/format.h>

#include "lib/json_strict.h"
#include "net/https.h"
#include "oauth/client_config.h"
#include "oauth/url_encoding.h"

namespace tovrel::oauth {
namespace {

// A token answer is a few kilobytes; anything far larger is not one.
constexpr std::size_t kMaxBody = 1 << 20;

using nlohmann::json;

// Error texts name only the type of a bad value, not the value, which could be part of a token.
std::string type_name(const json& v) {
  switch (v.type()) {
    case json::value_t::boolean:
      return "a boolean";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "an integer";
    case json::value_t::number_float:
      return "a floating point number";
    case json::value_t::string:
      return "a string";
    case json::value_t::array:
      return "an array";
    case json::value_t::object:
      return "an object";
    default:
      return "null";
  }
}

// A missing key or null leaves `out` as it was, which is empty for the fresh TokenResponse passed
// in. An empty string does count as present.
Result<void> read_text(const json& obj, const char* key, std::optional<std::string>& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  if (!it->is_string()) return fail(fmt::format("invalid type: {} for `{}`, expected a string", type_name(*it), key));
  out = it->get<std::string>();
  return {};
}

// The JSON library holds non-negative integers as unsigned, and is_number_integer is true for
// those too, so the unsigned case has to come first. 3600 takes that branch; 9223372036854775808,
// one above INT64_MAX, is refused instead of turning negative.
Result<void> read_int(const json& obj, const char* key, std::optional<std::int64_t>& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  if (it->is_number_unsigned()) {
    const auto v = it->get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(INT64_MAX))
      return fail(fmt::format("invalid value for `{}`: out of range", key));
    out = static_cast<std::int64_t>(v);
    return {};
  }
  if (it->is_number_integer()) {
    out = it->get<std::int64_t>();
    return {};
  }
  // Both 3600.0 and a quoted "3600" end here; neither is converted.
  return fail(fmt::format("invalid type: {} for `{}`, expected an integer", type_name(*it), key));
}

}  // namespace

Result<TokenResponse> parse_token_response(std::string_view body) {
  auto parsed = parse_json_strict(body);
  if (!parsed) return std::unexpected(std::move(parsed).error());
  const json& obj = *parsed;
  if (!obj.is_object()) return fail(fmt::format("invalid type: {}, expected a JSON object", type_name(obj)));
  TokenResponse r;
  TOVREL_TRY(read_text(obj, "access_token", r.access_token));
  TOVREL_TRY(read_text(obj, "refresh_token", r.refresh_token));
  TOVREL_TRY(read_text(obj, "id_token", r.id_token));
  TOVREL_TRY(read_text(obj, "error", r.error));
  TOVREL_TRY(read_text(obj, "error_description", r.error_description));
  TOVREL_TRY(read_int(obj, "expires_in", r.expires_in));
  return r;
}

Result<TokenResponse> request_token(const OAuthProvider& provider,
                                    const std::vector<std::pair<std::string, std::string>>& extra,
                                    std::optional<std::string_view> scope, HttpLimits limits) {
  const std::optional<OAuthClient> client = oauth_client_credentials(provider.id);
  if (!client) return fail(fmt::format("Sign in with {} is not set up in this build", provider.name));

  std::vector<std::pair<std::string, std::string>> fields;
  fields.emplace_back("client_id", client->client_id);
  if (client->client_secret) fields.emplace_back("client_secret", *client->client_secret);
  // A given scope replaces token_scope rather than adding to it: with kGraphSendScope the request
  // names no IMAP or SMTP permission.
  if (scope) {
    fields.emplace_back("scope", std::string(*scope));
  } else if (provider.token_scope) {
    fields.emplace_back("scope", std::string(*provider.token_scope));
  }
  // Nothing looks for duplicates, so `extra` must not repeat a field added above.
  fields.insert(fields.end(), extra.begin(), extra.end());
  const std::string form = form_encode(fields);

  auto answer =
      net::https_request({.url = std::string(provider.token_url),
                          .post = true,
                          .body = form,
                          .headers = {"Content-Type: application/x-www-form-urlencoded", "Accept: application/json"},
                          .connect_limit = limits.connect,
                          .total_limit = limits.total,
                          .max_body = kMaxBody});
  if (!answer) {
    return std::unexpected(
        std::move(answer).error().context(fmt::format("token request to {} failed", provider.token_url)));
  }
  // The status serves only the error text: a 502 with an HTML page is reported as a decoding error
  // that names HTTP 502.
  const long status = answer->status;

  auto parsed = parse_token_response(answer->body);
  if (!parsed) {
    return std::unexpected(
        std::move(parsed).error().context(fmt::format("error decoding response body (HTTP {})", status)));
  }
  return parsed;
}

}  // namespace tovrel::oauth
