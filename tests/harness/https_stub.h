// An HTTPS server on 127.0.0.1 (cpp-httplib) with a certificate of the test's own CA, standing
// in for a remote endpoint, or a plain HTTP one for a local service that another server of
// the test calls (Dovecot's token introspection). It records every request and answers with
// what the test set.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "harness/test_ca.h"

namespace httplib {
class Server;
}

namespace tovrel::testing {

class HttpsStub {
 public:
  struct Request {
    std::string method;
    std::string path;
    std::string content_type;
    std::string body;
  };
  struct Answer {
    int status = 200;
    std::string content_type = "application/json";
    std::string body = "{}";
  };
  using Responder = std::function<Answer(const Request&)>;

  explicit HttpsStub(const TestCa& ca);
  // Plain HTTP.
  HttpsStub();
  ~HttpsStub();
  HttpsStub(const HttpsStub&) = delete;
  HttpsStub& operator=(const HttpsStub&) = delete;

  std::uint16_t port() const { return port_; }
  // "https://127.0.0.1:<port><path>" ("http://..." for plain HTTP)
  std::string url(std::string_view path) const;

  // The answer to every following request (thread-safe).
  void answer(Answer a);
  void answer_with(Responder r);
  // While stalled, every request waits before it is answered, until release().
  void stall();
  void release();

  std::vector<Request> requests() const;
  std::size_t request_count() const;

 private:
  explicit HttpsStub(std::unique_ptr<httplib::Server> server, bool tls);
  Answer respond(const Request& r);

  std::unique_ptr<httplib::Server> server_;
  bool tls_ = true;
  std::uint16_t port_ = 0;
  std::thread thread_;

  mutable std::mutex mu_;
  std::condition_variable cv_;
  Responder responder_;            // guarded by mu_
  std::vector<Request> requests_;  // guarded by mu_
  bool stalled_ = false;           // guarded by mu_
};

}  // namespace tovrel::testing
