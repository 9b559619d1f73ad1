#include "net/server_name.h"

#include <arpa/inet.h>
#include <fmt/format.h>

namespace tovrel::net {
namespace {

bool is_ip_literal(const std::string& host) {
  // 16 bytes hold an IPv6 address, the larger of the two results.
  unsigned char buf[16];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

bool is_label_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool is_dns_name(std::string_view name) {
  // Just one final dot is dropped: "a." passes, while "a.." leaves an empty last label and fails.
  if (name.ends_with('.')) name.remove_suffix(1);
  if (name.empty() || name.size() > 253) return false;
  while (true) {
    const std::size_t dot = name.find('.');
    // Without a further dot, substr() takes the whole rest as the last label.
    const std::string_view label = name.substr(0, dot);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label) {
      if (!is_label_char(c)) return false;
    }
    if (dot == std::string_view::npos) return true;
    name.remove_prefix(dot + 1);
  }
}

}  // namespace

Result<ServerName> parse_server_name(std::string_view host) {
  const std::string text(host);
  // inet_pton stops at a NUL; a name holding one is neither form.
  if (text.find('\0') == std::string::npos && is_ip_literal(text)) return ServerName{text, true};
  if (is_dns_name(host)) return ServerName{text, false};
  return fail(fmt::format("invalid server name: {}", host));
}

}  // namespace tovrel::net
