// A loopback server that plays one scripted conversation with the first client that connects,
// for what a real IMAP server will not do: never greet, hang up right after the TLS
// handshake, send bytes behind its STARTTLS answer, or show the exact bytes a client sent.
//
//   ScriptServer server({Step::send("* OK hi\r\n"), Step::expect_line(), Step::send("a1 OK\r\n")}, &ca);
//   ... connect to server.port() ...
//   server.lines();   // what the client sent, one entry per line, CRLF removed
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "harness/test_ca.h"

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace tovrel::testing {

class ScriptServer {
 public:
  struct Step {
    enum class Kind { kSend, kExpectLine, kExpectLiteral, kTls, kClose, kHold, kWaitGo };
    Kind kind;
    std::string text;

    static Step send(std::string bytes) { return {Kind::kSend, std::move(bytes)}; }
    // Reads one line (up to LF) and records it. Replies may use "{tag}" for the first word of
    // the last line read that had a space (a command, not a continuation answer).
    static Step expect_line() { return {Kind::kExpectLine, {}}; }
    // Reads a command line that ends in a synchronising literal "{n}", answers "+ go", reads
    // the n bytes and the end of the command; records the line and then the bytes as one entry.
    static Step expect_literal() { return {Kind::kExpectLiteral, {}}; }
    // Runs the server side of a TLS handshake with the CA's server certificate.
    static Step tls() { return {Kind::kTls, {}}; }
    static Step close() { return {Kind::kClose, {}}; }
    // Keeps the connection open and silent until the client leaves.
    static Step hold() { return {Kind::kHold, {}}; }
    // Stays silent until the test calls go().
    static Step wait_go() { return {Kind::kWaitGo, {}}; }
  };

  // `ca` (borrowed) supplies the certificate for kTls steps; `max_tls_version` (such as
  // TLS1_2_VERSION) caps what the handshake may agree on. With `every_client`, the script is
  // played again to each client that connects after the last one left, one at a time.
  explicit ScriptServer(std::vector<Step> script, const TestCa* ca = nullptr, int max_tls_version = 0,
                        bool every_client = false);
  ~ScriptServer();
  ScriptServer(const ScriptServer&) = delete;
  ScriptServer& operator=(const ScriptServer&) = delete;

  std::uint16_t port() const { return port_; }
  // The lines the client sent so far.
  std::vector<std::string> lines() const;
  // The server name the client asked for in its TLS handshake (SNI); empty when it sent none.
  std::string sni() const;
  // Waits until the script has run to its end (or the client left); false on timeout.
  bool wait_done(int timeout_ms = 10000);
  // Waits until a client has connected; false on timeout.
  bool wait_connected(int timeout_ms = 10000);
  // How many clients have connected so far.
  int clients() const;
  // Lets a kWaitGo step go on.
  void go();

 private:
  void play();
  void play_one(int fd);
  bool send_bytes(const std::string& bytes);
  bool read_line(std::string& line);
  bool read_bytes(std::size_t n, std::string& out);

  std::vector<Step> script_;
  const TestCa* ca_;
  bool every_client_;
  int listen_fd_ = -1;
  std::atomic<int> client_fd_{-1};
  std::uint16_t port_ = 0;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  std::string pending_;  // read but not yet taken as a line
  std::atomic<bool> stopping_{false};
  std::thread thread_;

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;  // guarded by mu_
  std::string sni_;                 // guarded by mu_
  bool connected_ = false;          // guarded by mu_
  int clients_ = 0;                 // guarded by mu_
  bool go_ = false;                 // guarded by mu_
  bool done_ = false;               // guarded by mu_
};

}  // namespace tovrel::testing
