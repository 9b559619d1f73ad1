#include "oauth/token_request.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <cstdlib>
#include <memory>
#include <mutex>

#include "lib/json_strict.h"
#include "lib/version.h"
#include "oauth/client_config.h"
#include "oauth/url_encoding.h"

namespace tovrel::oauth {
namespace {

// A token answer is a few kilobytes; anything far larger is not one.
constexpr std::size_t kMaxBody = 1 << 20;

using nlohmann::json;

std::string type_name(const json& v) {
  switch (v.type()) {
    case json::value_t::boolean: return "a boolean";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "an integer";
    case json::value_t::number_float: return "a floating point number";
    case json::value_t::string: return "a string";
    case json::value_t::array: return "an array";
    case json::value_t::object: return "an object";
    default: return "null";
  }
}

Result<void> read_text(const json& obj, const char* key, std::optional<std::string>& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  if (!it->is_string()) return fail(fmt::format("invalid type: {} for `{}`, expected a string", type_name(*it), key));
  out = it->get<std::string>();
  return {};
}

Result<void> read_int(const json& obj, const char* key, std::optional<std::int64_t>& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  if (it->is_number_unsigned()) {
    const auto v = it->get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(INT64_MAX)) return fail(fmt::format("invalid value for `{}`: out of range", key));
    out = static_cast<std::int64_t>(v);
    return {};
  }
  if (it->is_number_integer()) {
    out = it->get<std::int64_t>();
    return {};
  }
  return fail(fmt::format("invalid type: {} for `{}`, expected an integer", type_name(*it), key));
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Body {
  std::string data;
  bool too_large = false;
};

size_t on_data(char* ptr, size_t size, size_t nmemb, void* user) {
  auto* body = static_cast<Body*>(user);
  const size_t n = size * nmemb;
  if (body->data.size() + n > kMaxBody) {
    body->too_large = true;
    return 0;  // aborts the transfer
  }
  body->data.append(ptr, n);
  return n;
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
  if (scope) {
    fields.emplace_back("scope", std::string(*scope));
  } else if (provider.token_scope) {
    fields.emplace_back("scope", std::string(*provider.token_scope));
  }
  fields.insert(fields.end(), extra.begin(), extra.end());
  const std::string form = form_encode(fields);

  init_curl_once();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return fail("token request failed: the HTTP client could not be created");
  CURL* c = curl.get();
  const std::string url(provider.token_url);
  const std::string user_agent = fmt::format("{}/{}", kProductName, kVersion);
  char errbuf[CURL_ERROR_SIZE] = {};
  Body body;

  std::unique_ptr<curl_slist, SlistDeleter> headers;
  for (const char* h : {"Content-Type: application/x-www-form-urlencoded", "Accept: application/json"}) {
    headers.reset(curl_slist_append(headers.release(), h));
  }

  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  // The same trust as OpenSSL's default paths: the file a test (or the user) names, else
  // libcurl's own default bundle, which on Debian is the Mozilla set of ca-certificates.
  if (const char* ca = std::getenv("SSL_CERT_FILE"); ca != nullptr && *ca != '\0') {
    curl_easy_setopt(c, CURLOPT_CAINFO, ca);
  }
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total.count()));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, user_agent.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(form.size()));
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, form.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);

  const CURLcode rc = curl_easy_perform(c);
  if (body.too_large) return fail(fmt::format("token request to {} failed: the answer is too large", url));
  if (rc != CURLE_OK) {
    const std::string why = errbuf[0] != '\0' ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    return std::unexpected(Error::make(why).context(fmt::format("token request to {} failed", url)));
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);

  auto parsed = parse_token_response(body.data);
  if (!parsed) {
    return std::unexpected(
        std::move(parsed).error().context(fmt::format("error decoding response body (HTTP {})", status)));
  }
  return parsed;
}

}  // namespace tovrel::oauth
