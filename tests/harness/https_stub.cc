/*
 * Serves HTTP or HTTPS from a background thread. A request is recorded, held while the stub is
 * stalled, and then answered by the current responder; the test's thread changes those through the
 * same mutex the handlers take. Construction returns once the server loop runs, and destruction
 * lets held requests go before it joins the thread.
 */
#include "harness/https_stub.h"

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace tovrel::testing {

HttpsStub::HttpsStub(const TestCa& ca)
    : HttpsStub(std::make_unique<httplib::SSLServer>(ca.cert_file().c_str(), ca.key_file().c_str()), true) {}

HttpsStub::HttpsStub() : HttpsStub(std::make_unique<httplib::Server>(), false) {}

HttpsStub::HttpsStub(std::unique_ptr<httplib::Server> server, bool tls) : server_(std::move(server)), tls_(tls) {
  if (!server_->is_valid()) {
    std::fprintf(stderr, "https stub: the server could not load its certificate\n");
    std::abort();
  }
  // Set before the server listens, so no request can meet an empty responder.
  answer(Answer{});
  auto handle = [this](const httplib::Request& req, httplib::Response& res) {
    try {
      Request r{req.method, req.path, req.get_header_value("Content-Type"), req.body};
      const Answer a = respond(r);
      res.status = a.status;
      res.set_content(a.body, a.content_type.c_str());
    } catch (const std::exception& e) {
      res.status = 599;
      res.set_content(e.what(), "text/plain");
    }
  };
  server_->Post(".*", handle);
  server_->Get(".*", handle);
  const int port = server_->bind_to_any_port("127.0.0.1");
  if (port <= 0) {
    std::fprintf(stderr, "https stub: could not bind\n");
    std::abort();
  }
  port_ = static_cast<std::uint16_t>(port);
  // The socket listens already; connections wait in its backlog until the loop runs.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() does nothing to a server whose loop has not started yet, so wait for the loop.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HttpsStub::~HttpsStub() {
  // A held request would keep its handler waiting and the server loop from ending, so join() would
  // hang.
  release();
  server_->stop();
  thread_.join();
}

std::string HttpsStub::url(std::string_view path) const {
  return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_) + std::string(path);
}

void HttpsStub::answer(Answer a) {
  answer_with([a = std::move(a)](const Request&) { return a; });
}

void HttpsStub::answer_with(Responder r) {
  std::lock_guard lock(mu_);
  responder_ = std::move(r);
}

void HttpsStub::stall() {
  std::lock_guard lock(mu_);
  stalled_ = true;
}

void HttpsStub::release() {
  {
    std::lock_guard lock(mu_);
    stalled_ = false;
  }
  cv_.notify_all();
}

std::vector<HttpsStub::Request> HttpsStub::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

std::size_t HttpsStub::request_count() const {
  std::lock_guard lock(mu_);
  return requests_.size();
}

HttpsStub::Answer HttpsStub::respond(const Request& r) {
  std::unique_lock lock(mu_);
  // Recorded before the wait, so request_count() tells a test that a request has arrived while it
  // is still held.
  requests_.push_back(r);
  cv_.wait(lock, [this] { return !stalled_; });
  // Copied after the wait, so an answer set during a stall applies to the held requests; called
  // unlocked, so a slow responder does not keep the mutex from the test or other requests.
  Responder responder = responder_;
  lock.unlock();
  return responder(r);
}

}  // namespace tovrel::testing
