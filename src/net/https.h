// One HTTPS request over libcurl, for the services that speak HTTP: token endpoints, the
// update server and the usage endpoint. Only HTTPS is spoken (also after a redirect), with the
// server's certificate and host name checked against the system's root set, or the file named
// by $SSL_CERT_FILE when it is set (how tests trust their own CA). A fresh connection is made
// for every request; nothing stays open afterwards.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "lib/error.h"

namespace tovrel::net {

struct HttpsRequest {
  std::string url;
  bool post = false;  // POST `body`; otherwise GET
  std::string body;
  std::vector<std::string> headers;  // "Name: value"
  // The connect limit covers the TCP and TLS handshakes, the total limit the whole exchange.
  std::chrono::milliseconds connect_limit = std::chrono::seconds(15);
  std::chrono::milliseconds total_limit = std::chrono::seconds(60);
  std::size_t max_body = std::size_t{1} << 20;  // a longer answer fails the request
  bool follow_redirects = false;                // at most 5, HTTPS only
};

struct HttpsAnswer {
  long status = 0;
  std::string body;
};

// Sends the request and reads the whole answer, whatever its status. Fails with the HTTP
// client's error text (a refused connection, a certificate, a time limit), or with "the
// answer is too large"; the caller puts its own words before it.
Result<HttpsAnswer> https_request(const HttpsRequest& request);

}  // namespace tovrel::net
