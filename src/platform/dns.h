// MX lookups through c-ares, and the servers they are sent to.
//
// A lookup asks the servers of the system's resolver configuration, the resolv.conf file that
// c-ares reads the way the system's own resolver does (servers, rotation and timing options).
// When that file cannot be read, it asks the fallback servers instead: Cloudflare's public
// resolvers, the two IPv4 addresses first and then the two IPv6 ones, each on port 53 (c-ares
// asks over UDP and repeats a truncated answer over TCP). Both are settings of this layer, so
// that tests point every one of them at a DNS server of their own.
//
// Each lookup builds its own resolver channel and drops it when it answers, so nothing is
// cached from one lookup to the next.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "lib/error.h"

namespace tovrel::platform {

struct DnsServer {
  std::string address;  // an IPv4 or IPv6 literal, without brackets
  std::uint16_t port = 53;
};

struct DnsSettings {
  // The system's resolver configuration.
  std::filesystem::path resolv_conf = "/etc/resolv.conf";
  // The port on which the servers that resolv_conf names are asked; the file has no way to
  // name one itself, so only a test's own server on another port needs this.
  std::uint16_t resolv_conf_port = 53;
  // Asked when resolv_conf cannot be read.
  std::vector<DnsServer> fallback = {
      {"1.1.1.1", 53}, {"1.0.0.1", 53}, {"2606:4700:4700::1111", 53}, {"2606:4700:4700::1001", 53}};
};

// The settings lookups use now.
DnsSettings dns_settings();
// Tests only: replaces the settings for every later lookup of the process.
void use_dns_settings(DnsSettings settings);

// The exchanger names of the MX records of `name`, in answer order, as c-ares writes them
// (without a trailing dot; a null MX, whose exchanger is the root, gives ""). Records of other
// types in the answer are skipped. `name` is sent as given: one that ends in "." is absolute,
// so no search domain is ever appended to it.
//
// The whole lookup, the resolver's own retries included, ends after `limit`. Fails with a
// text when the limit passes first, the name does not exist or has no MX records, no server
// answers, or the name is not a valid DNS name. Blocks the calling thread.
Result<std::vector<std::string>> lookup_mx(std::string_view name, std::chrono::milliseconds limit);

}  // namespace tovrel::platform
