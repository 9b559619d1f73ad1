// The byte stream under a protocol session (IMAP today): one TCP connection to the server,
// secured with our own OpenSSL client (never a protocol library's), read and written under
// time limits.
//
// TLS: protocol versions 1.2 and 1.3 with OpenSSL's default suites and groups, no client
// certificate, the chain checked against OpenSSL's default verify paths (the system's Mozilla
// set; $SSL_CERT_FILE / $SSL_CERT_DIR when set), the host name or IP address checked against
// the certificate, and SNI sent for host names (never for IP literals, RFC 6066 section 3).
// The context is built afresh for every connection.
//
// Time limits: every wait for the socket ends at the earlier of the operation's deadline (an
// absolute instant, such as the 30 s of a sign-in) and the read limit (the longest wait for
// the server's next bytes). A wait that reaches either fails with "Connection timed out".
//
// One transport belongs to one thread. It is blocking from the caller's view; the socket
// itself is non-blocking so that every wait can be bounded.
#pragma once

#include <sys/types.h>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "lib/error.h"

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace tovrel::net {

using Clock = std::chrono::steady_clock;

class Transport {
 public:
  // Resolves `host` (the system resolver, on a thread of its own so that the deadline holds)
  // and connects to its addresses in the resolver's order, keeping the first that answers.
  // Failure: "Cannot reach {host}:{port}" over the last attempt's error, or over "could not
  // resolve to any address". A passed deadline fails with the plain "Connection timed out".
  static Result<std::unique_ptr<Transport>> connect(const std::string& host, std::uint16_t port,
                                                    std::optional<Clock::time_point> deadline);
  ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // Runs the TLS handshake on the connection. `server_name` is the account's host as stored:
  // a DNS name or an IP literal (see server_name.h). Errors name the TLS problem, e.g.
  // "invalid peer certificate: unable to get local issuer certificate".
  Result<void> start_tls(const std::string& server_name);
  bool secured() const { return ssl_ != nullptr; }
  // The TLS version agreed on ("TLSv1.3"), empty before TLS.
  std::string tls_version() const;

  // Reads up to `n` bytes. Returns the count, 0 when the peer closed the connection, or -1 on
  // an error or time limit (see last_error()).
  ssize_t read(void* buf, std::size_t n);
  // Writes all of `n` bytes or fails (-1, see last_error()). Never raises SIGPIPE.
  ssize_t write(const void* buf, std::size_t n);
  // Shuts the connection; later reads and writes fail. Safe to call twice.
  void close();

  // What the last failed or ended read or write ran into: "connection lost" when the peer
  // closed, "Connection timed out" at a time limit, otherwise the OS or TLS error. The
  // closed and error cases are connection errors (Error::is_connection).
  const std::optional<Error>& last_error() const { return last_error_; }
  int fd() const { return fd_; }
  // Whether a read found the connection closed by the server.
  bool peer_closed() const { return peer_closed_; }

  // The absolute limit of the current operation; none lifts it.
  void set_deadline(std::optional<Clock::time_point> deadline) { deadline_ = deadline; }
  std::optional<Clock::time_point> deadline() const { return deadline_; }
  // Whether a wait failed because the deadline passed (not the read limit).
  bool deadline_passed() const { return deadline_passed_; }
  // The longest wait for the socket inside one read or write; zero means no limit.
  void set_read_limit(std::chrono::milliseconds limit) { read_limit_ = limit; }

  // Calls `notice(true)` once a wait inside a read or write has lasted `after` (the wait goes
  // on), and `notice(false)` when a read then gets bytes. Called on the transport's thread.
  // An empty `notice` removes it.
  void set_stall_notice(std::chrono::milliseconds after, std::function<void(bool stalled)> notice) {
    stall_after_ = after;
    stall_notice_ = std::move(notice);
    stalled_ = false;
  }

  // Bytes the TLS layer has decrypted but nobody has read yet.
  bool has_pending() const;

  enum class Ready { kData, kWoken, kTimedOut, kFailed };
  // Waits until the server sends something, `wake_fd` (when >= 0) becomes readable, or
  // `until` passes. Does not consume anything. kFailed when poll itself failed.
  Ready wait_readable(int wake_fd, Clock::time_point until);

 private:
  explicit Transport(int fd) : fd_(fd) {}

  // Waits for `events` on the socket under the limits; false (with last_error set) on a time
  // limit or a poll failure.
  bool wait_socket(short events);
  ssize_t fail_with(Error e);
  // A read got bytes: ends a stall that was told.
  void bytes_came();

  int fd_ = -1;
  SSL_CTX* ctx_ = nullptr;  // owned; set by start_tls
  SSL* ssl_ = nullptr;      // owned; set by start_tls
  std::optional<Clock::time_point> deadline_;
  bool deadline_passed_ = false;
  bool peer_closed_ = false;
  std::chrono::milliseconds read_limit_{0};
  std::chrono::milliseconds stall_after_{0};
  std::function<void(bool)> stall_notice_;
  bool stalled_ = false;  // the notice was told of a stall that has not ended
  std::optional<Error> last_error_;
};

// The plain error every time limit of the connection reports.
inline constexpr const char* kTimedOut = "Connection timed out";

}  // namespace tovrel::net
