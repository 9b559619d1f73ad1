#include "oauth/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "lib/log.h"

namespace tovrel::oauth {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kLogTarget = "tovrel_lib::oauth";
constexpr int kBacklog = 16;

std::unexpected<Error> os_error(int err) { return std::unexpected(Error::from_errno(err)); }

Result<UniqueFd> listen_on(int family, std::uint16_t port) {
  UniqueFd fd(::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return os_error(errno);
  int rc = 0;
  if (family == AF_INET) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    rc = ::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
  } else {
    const int one = 1;  // ::1 only, never the IPv4-mapped addresses
    ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(port);
    a.sin6_addr = in6addr_loopback;
    rc = ::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  if (rc != 0 || ::listen(fd.get(), kBacklog) != 0) return os_error(errno);
  return fd;
}

// An accept failure that concerns only the connection being accepted, not the listener.
bool is_transient_accept_error(int err) {
  return err == EAGAIN || err == EWOULDBLOCK || err == EINTR || err == ECONNABORTED || err == EPROTO ||
         err == ENETDOWN || err == ENOPROTOOPT || err == EHOSTDOWN || err == ENONET || err == EHOSTUNREACH ||
         err == EOPNOTSUPP || err == ENETUNREACH;
}

struct Connection {
  UniqueFd fd;
  std::string request;
  Clock::time_point until;  // closed unanswered when its request is not in by then
};

int poll_timeout_ms(Clock::time_point now, Clock::time_point until) {
  if (until <= now) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
  return static_cast<int>(std::min<long long>(ms, 60'000));
}

// Sends all of `bytes` before `until`; false when the time ran out or the peer went away.
bool send_all(int fd, std::string_view bytes, Clock::time_point until) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const Clock::time_point now = Clock::now();
      if (now >= until) return false;
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, poll_timeout_ms(now, until));
      continue;
    }
    return false;
  }
  return true;
}

// Ends the conversation politely: whatever the client sent beyond its request is read and
// dropped first, since closing a socket with unread data makes the kernel answer with a reset,
// which can make the browser discard the page it was just sent.
void close_connection(UniqueFd fd) {
  ::shutdown(fd.get(), SHUT_WR);
  char sink[1024];
  while (::recv(fd.get(), sink, sizeof sink, MSG_DONTWAIT) > 0) {
  }
}

bool has_header_end(const std::string& request) { return request.find("\r\n\r\n") != std::string::npos; }

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

Result<LoopbackListener> LoopbackListener::open(bool also_ipv6) {
  LoopbackListener l;
  l.v4_ = TOVREL_TRY(listen_on(AF_INET, 0));
  sockaddr_in bound{};
  socklen_t len = sizeof bound;
  if (::getsockname(l.v4_.get(), reinterpret_cast<sockaddr*>(&bound), &len) != 0) return os_error(errno);
  l.port_ = ntohs(bound.sin_port);
  if (also_ipv6) {
    auto v6 = listen_on(AF_INET6, l.port_);
    if (v6) {
      l.v6_ = std::move(*v6);
    } else {
      log::info(kLogTarget, "sign-in listener: no IPv6 loopback on port {}: {}", l.port_, error_text(v6.error()));
    }
  }
  return l;
}

Result<LoopbackListener::End> LoopbackListener::serve(const Handler& handler, Clock::time_point deadline,
                                                      std::chrono::milliseconds per_connection) {
  std::vector<int> listeners{v4_.get()};
  if (v6_) listeners.push_back(v6_.get());
  std::vector<Connection> conns;

  while (true) {
    Clock::time_point now = Clock::now();
    if (now >= deadline) return End::kDeadline;

    // Stalled clients lose their connection; the listener goes on.
    std::erase_if(conns, [&](const Connection& c) { return c.until <= now; });

    std::vector<pollfd> fds;
    Clock::time_point wake = deadline;
    for (int fd : listeners) fds.push_back({fd, POLLIN, 0});
    for (const Connection& c : conns) {
      fds.push_back({c.fd.get(), POLLIN, 0});
      wake = std::min(wake, c.until);
    }
    const int ready = ::poll(fds.data(), fds.size(), poll_timeout_ms(now, wake));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    now = Clock::now();

    // Requests first, in the order their connections came in.
    for (std::size_t i = listeners.size(); i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      Connection& c = conns[i - listeners.size()];
      bool complete = false;
      char buf[4096];
      const std::size_t room = kMaxRequestBytes - c.request.size();
      const ssize_t n = ::recv(c.fd.get(), buf, std::min(room, sizeof buf), 0);
      if (n > 0) {
        c.request.append(buf, static_cast<std::size_t>(n));
        complete = has_header_end(c.request) || c.request.size() >= kMaxRequestBytes;
      } else if (n == 0) {
        complete = true;  // the client finished sending: take what arrived
      } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        c.request.clear();  // a read error counts as an empty request
        complete = true;
      }
      if (!complete) continue;

      const Reply reply = handler(c.request);
      const bool sent = send_all(c.fd.get(), reply.bytes, std::min(c.until, deadline));
      close_connection(std::move(c.fd));
      if (reply.done) return sent || Clock::now() < deadline ? End::kDone : End::kDeadline;
    }
    std::erase_if(conns, [](const Connection& c) { return !c.fd; });

    for (std::size_t i = 0; i < listeners.size(); ++i) {
      if (fds[i].revents == 0) continue;
      while (true) {
        UniqueFd fd(::accept4(listeners[i], nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!fd) {
          const int err = errno;
          if (is_transient_accept_error(err)) break;
          return os_error(err);
        }
        conns.push_back(Connection{std::move(fd), {}, std::min(now + per_connection, deadline)});
      }
    }
  }
}

}  // namespace tovrel::oauth
