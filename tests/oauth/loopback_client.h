// The browser's side of a loopback connection, on plain sockets, for the listener tests.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovrel::oauth {

class LoopbackClient {
 public:
  // `host` is "127.0.0.1" or "::1". Empty when the connection is refused.
  static std::optional<LoopbackClient> connect(const std::string& host, std::uint16_t port) {
    const bool v6 = host.find(':') != std::string::npos;
    LoopbackClient c(::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (c.fd_ < 0) return std::nullopt;
    // A safety net against a listener that never answers, not a measured time.
    timeval tv{30, 0};
    ::setsockopt(c.fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    int rc;
    if (v6) {
      sockaddr_in6 a{};
      a.sin6_family = AF_INET6;
      a.sin6_port = htons(port);
      ::inet_pton(AF_INET6, host.c_str(), &a.sin6_addr);
      rc = ::connect(c.fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } else {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(port);
      ::inet_pton(AF_INET, host.c_str(), &a.sin_addr);
      rc = ::connect(c.fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    if (rc != 0) return std::nullopt;
    return c;
  }

  LoopbackClient(LoopbackClient&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  ~LoopbackClient() {
    if (fd_ >= 0) ::close(fd_);
  }

  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  void finish_sending() { ::shutdown(fd_, SHUT_WR); }

  // Everything the listener sends until it closes the connection.
  std::string read_all() {
    std::string out;
    char buf[4096];
    while (true) {
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }

 private:
  explicit LoopbackClient(int fd) : fd_(fd) {}
  int fd_;
};

// One request and its whole answer.
inline std::string exchange(const std::string& host, std::uint16_t port, std::string_view request) {
  auto c = LoopbackClient::connect(host, port);
  if (!c || !c->send(request)) return "<no connection>";
  return c->read_all();
}

inline std::string get_request(std::string_view target, std::string_view host = "127.0.0.1:1") {
  return "GET " + std::string(target) + " HTTP/1.1\r\nHost: " + std::string(host) +
         "\r\nUser-Agent: test-browser\r\nAccept: text/html\r\n\r\n";
}

}  // namespace tovrel::oauth
