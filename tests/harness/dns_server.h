// DNS servers for tests on 127.0.0.1, on ports chosen at run time:
//
//   testing::Dnsmasq dns({"--mx-host=example.test,mx.example.test,10"});
//   dns.port();   // answers the records given, NXDOMAIN for other names under .test
//
//   testing::SilentDnsServer silent;   // receives queries and never answers
//   silent.queries();                  // how many datagrams arrived
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "harness/child_process.h"

namespace tovrel::testing {

// A private dnsmasq: no configuration file, no upstream servers, no hosts file; authoritative
// for .test with the records that `records` (dnsmasq options such as --mx-host, --dns-rr,
// --host-record) give. Started in the foreground and ready once it has answered a query;
// stopped by its pid when the object goes.
class Dnsmasq {
 public:
  explicit Dnsmasq(std::vector<std::string> records);
  std::uint16_t port() const { return port_; }

 private:
  std::uint16_t port_ = 0;
  std::unique_ptr<ChildProcess> process_;
};

// A UDP socket that reads every datagram sent to it and answers none.
class SilentDnsServer {
 public:
  SilentDnsServer();
  ~SilentDnsServer();
  SilentDnsServer(const SilentDnsServer&) = delete;
  SilentDnsServer& operator=(const SilentDnsServer&) = delete;

  std::uint16_t port() const { return port_; }
  int queries() const { return queries_.load(); }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<int> queries_{0};
  std::jthread reader_;
};

// The record data of an MX record for --dns-rr, in hexadecimal: the preference and the
// exchanger name exactly as written (letter case kept; "." is the root, a null MX).
std::string mx_rdata_hex(std::uint16_t preference, const std::string& exchanger);

}  // namespace tovrel::testing
