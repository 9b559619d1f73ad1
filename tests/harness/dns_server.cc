#include "harness/dns_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace tovrel::testing {
namespace {

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// A UDP socket bound to 127.0.0.1 on a port the system chose, and that port.
int bound_udp_socket(std::uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = loopback(0);
  socklen_t len = sizeof a;
  // The order matters: the system picks the port during bind, so getsockname can report it only
  // afterwards.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    std::perror("udp socket");
    std::abort();
  }
  port = ntohs(a.sin_port);
  return fd;
}

// Whether a server on `port` answers a query for "ready.test" within 200 ms.
bool answers(std::uint16_t port) {
  static const unsigned char kQuery[] = {0x12, 0x34, 0x01, 0x00, 0, 1,   0,   0,   0,   0, 0, 0, 5, 'r',
                                         'e',  'a',  'd',  'y',  4, 't', 'e', 's', 't', 0, 0, 1, 0, 1};
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const sockaddr_in to = loopback(port);
  bool ok = false;
  // Sending a datagram succeeds even when nobody listens, so only a reply counts as an answer.
  if (::sendto(fd, kQuery, sizeof kQuery, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) > 0) {
    pollfd p{fd, POLLIN, 0};
    unsigned char buf[512];
    ok = ::poll(&p, 1, 200) == 1 && ::recv(fd, buf, sizeof buf, 0) > 0;
  }
  ::close(fd);
  return ok;
}

}  // namespace

Dnsmasq::Dnsmasq(std::vector<std::string> records) {
  // Another process may take the port between the close and dnsmasq's own bind. dnsmasq then
  // exits, and the next of up to five attempts starts with a new port.
  for (int attempt = 0; attempt < 5; ++attempt) {
    const int probe = bound_udp_socket(port_);
    ::close(probe);  // dnsmasq takes the port (UDP and TCP) a moment later
    std::vector<std::string> argv = {"/usr/sbin/dnsmasq",
                                     "--keep-in-foreground",
                                     "--conf-file=/dev/null",
                                     "--no-resolv",
                                     "--no-hosts",
                                     "--no-poll",
                                     "--bind-interfaces",
                                     "--listen-address=127.0.0.1",
                                     "--port=" + std::to_string(port_),
                                     "--pid-file=",
                                     "--local=/test/",
                                     "--log-facility=/dev/null"};
    argv.insert(argv.end(), records.begin(), records.end());
    process_ = std::make_unique<ChildProcess>(argv, std::map<std::string, std::string>{});
    // Also ends when the process has died, which saves waiting out the 10 seconds. That is why the
    // next line asks again whether it is running.
    const bool ready = wait_until([&] { return !process_->running() || answers(port_); }, std::chrono::seconds(10));
    if (ready && process_->running()) return;
    process_.reset();
  }
  std::fprintf(stderr, "dnsmasq did not start\n");
  std::abort();
}

SilentDnsServer::SilentDnsServer() {
  fd_ = bound_udp_socket(port_);
  reader_ = std::jthread([this](std::stop_token stop) {
    unsigned char buf[1500];
    while (!stop.stop_requested()) {
      pollfd p{fd_, POLLIN, 0};
      // The 50 ms limit lets the loop notice a stop request soon even when nothing arrives. An
      // empty datagram gives 0 and is counted too.
      if (::poll(&p, 1, 50) == 1 && ::recv(fd_, buf, sizeof buf, 0) >= 0) ++queries_;
    }
  });
}

SilentDnsServer::~SilentDnsServer() {
  reader_.request_stop();
  // The thread must have ended before the descriptor is closed, or it could poll a number that is
  // already in use for something else.
  reader_.join();
  ::close(fd_);
}

std::string mx_rdata_hex(std::uint16_t preference, const std::string& exchanger) {
  std::string wire;
  // High byte first, as DNS numbers are sent: preference 10 becomes 00 0a.
  wire += static_cast<char>(preference >> 8);
  wire += static_cast<char>(preference & 0xFF);
  std::size_t start = 0;
  while (start < exchanger.size()) {
    std::size_t dot = exchanger.find('.', start);
    if (dot == std::string::npos) dot = exchanger.size();
    // Each label is written as its length and then its letters, so 10 and "mx.test" give 000a 02
    // 6d78 04 74657374 00, without the spaces. Empty labels are skipped, which leaves just the
    // closing zero byte for ".".
    if (dot > start) {
      wire += static_cast<char>(dot - start);
      wire += exchanger.substr(start, dot - start);
    }
    start = dot + 1;
  }
  wire += '\0';
  std::string hex;
  char two[3];
  // The loop variable is unsigned so that a byte from 0x80 up is not sign-extended and prints as
  // exactly two digits.
  for (unsigned char c : wire) {
    std::snprintf(two, sizeof two, "%02x", c);
    hex += two;
  }
  return hex;
}

}  // namespace tovrel::testing
