// The loopback listener of the sign-in (RFC 8252 section 7.3): plain HTTP on 127.0.0.1, and
// for a redirect URI that names localhost also on ::1 with the same port, because the browser
// may resolve localhost to either.
//
// Written on plain sockets rather than an HTTP server library: it answers a handful of fixed
// byte strings, must read the callback query exactly as the providers write it, and must stay
// in our hands on time: several connections are served side by side, each read is bounded to
// 8 KiB and to a short time limit per connection, so neither a browser's idle pre-connection
// nor a client that stalls mid-request can hold the listener, and one deadline covers it all.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "lib/error.h"

namespace tovrel::oauth {

// A request is read up to the end of its header lines, and never beyond this.
inline constexpr std::size_t kMaxRequestBytes = 8192;
// Time one connection may take to deliver its request and take its answer.
inline constexpr std::chrono::milliseconds kConnectionTimeLimit = std::chrono::seconds(5);

// Closes its descriptor when it goes.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept;
  ~UniqueFd();
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

class LoopbackListener {
 public:
  // Listens on 127.0.0.1 with a port the system chooses and, with `also_ipv6`, on ::1 with the
  // same port when that can be had (when not, the first listener serves alone). Fails with
  // the operating system's error for the first listener.
  static Result<LoopbackListener> open(bool also_ipv6);

  std::uint16_t port() const { return port_; }
  bool listens_on_ipv6() const { return static_cast<bool>(v6_); }

  // The answer to one request: the bytes to send back, and whether serving ends with it.
  struct Reply {
    std::string bytes;
    bool done = false;
  };
  using Handler = std::function<Reply(std::string_view request)>;

  enum class End { kDone, kDeadline };

  // Serves connections on both listeners until `handler` answers done (kDone, once that
  // answer is sent) or `deadline` passes first, whether while waiting, reading or answering
  // (kDeadline). Each connection is read until "\r\n\r\n", until kMaxRequestBytes arrived or
  // until the client stops sending; the handler gets what arrived (empty after a read error).
  // A connection that has not delivered its request within `per_connection` is closed without
  // an answer. Every answered connection is closed. A failure to accept connections ends with
  // the operating system's error.
  Result<End> serve(const Handler& handler, std::chrono::steady_clock::time_point deadline,
                    std::chrono::milliseconds per_connection = kConnectionTimeLimit);

 private:
  LoopbackListener() = default;

  UniqueFd v4_;
  UniqueFd v6_;  // empty when ::1 was not asked for or could not be had
  std::uint16_t port_ = 0;
};

}  // namespace tovrel::oauth
