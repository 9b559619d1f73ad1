/*
 * Performs one blocking HTTPS exchange on a libcurl handle made for that call and freed at its
 * end. The options point into the request and into locals of https_request(), all of which outlive
 * the transfer. The body is gathered by on_data() in a Sink, whose flag lets the caller tell an
 * oversized answer from other failures.
 */
#include "net/https.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <cstdlib>
#include <memory>
#include <mutex>

#include "lib/deleter.h"
#include "lib/version.h"

namespace tovrel::net {
namespace {

using CurlPtr = std::unique_ptr<CURL, Deleter<curl_easy_cleanup>>;
using SlistPtr = std::unique_ptr<curl_slist, Deleter<curl_slist_free_all>>;

// call_once makes threads that arrive together wait until the global setup is done.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Sink {
  std::string data;
  std::size_t limit = 0;
  bool too_large = false;
};

size_t on_data(char* ptr, size_t size, size_t nmemb, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * nmemb;
  // An answer of exactly the limit passes: with a limit of 1048576 and 1048000 bytes held, a chunk
  // of 576 is kept and one of 577 ends the transfer.
  if (sink->data.size() + n > sink->limit) {
    sink->too_large = true;
    return 0;  // aborts the transfer
  }
  sink->data.append(ptr, n);
  return n;
}

}  // namespace

Result<HttpsAnswer> https_request(const HttpsRequest& request) {
  init_curl_once();
  CurlPtr curl(curl_easy_init());
  if (!curl) return fail("the HTTP client could not be created");
  CURL* c = curl.get();
  const std::string user_agent = fmt::format("{}/{}", kProductName, kVersion);
  char errbuf[CURL_ERROR_SIZE] = {};
  Sink sink{.limit = request.max_body};

  SlistPtr headers;
  // release() comes first because appending to a non-empty list returns the same head; reset() on
  // a pointer still owned would free the list it is meant to keep.
  for (const auto& h : request.headers) headers.reset(curl_slist_append(headers.release(), h.c_str()));

  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  // The same trust as OpenSSL's default paths: the file a test (or the user) names, else
  // libcurl's own default bundle, which on Debian is the Mozilla set of ca-certificates.
  if (const char* ca = std::getenv("SSL_CERT_FILE"); ca != nullptr && *ca != '\0') {
    curl_easy_setopt(c, CURLOPT_CAINFO, ca);
  }
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_limit.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_limit.count()));
  // Keeps libcurl from using signals for its time limits, which does not suit a process with
  // several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, user_agent.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  if (request.post) {
    // The explicit size lets a body hold NUL bytes; libcurl would otherwise measure it with
    // strlen(). The body is not copied, so it must stay unchanged until the transfer ends.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.c_str());
  }
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);

  const CURLcode rc = curl_easy_perform(c);
  // Tested before rc, since the abort from on_data() also shows up there, as a plain write error.
  if (sink.too_large) return fail("the answer is too large");
  // libcurl does not fill the buffer for every failure, hence the general text for the code as a
  // fallback.
  if (rc != CURLE_OK) return fail(errbuf[0] != '\0' ? std::string(errbuf) : std::string(curl_easy_strerror(rc)));
  HttpsAnswer answer;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
  answer.body = std::move(sink.data);
  return answer;
}

}  // namespace tovrel::net
