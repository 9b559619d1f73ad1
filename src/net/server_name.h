// The name a TLS connection checks the server's certificate against: the account's IMAP host
// as stored, which is either a DNS name or an IP address literal.
#pragma once

#include <string>
#include <string_view>

#include "lib/error.h"

namespace tovrel::net {

struct ServerName {
  std::string text;    // as given
  bool is_ip = false;  // an IPv4 or IPv6 literal: checked against the certificate's IP entries
};

// A DNS name is 1 to 253 characters (a final "." not counted) of labels of 1 to 63 letters,
// digits, "-" and "_", no label beginning or ending with "-". Anything that is neither such a
// name nor an IP literal fails with "invalid server name: {host}".
Result<ServerName> parse_server_name(std::string_view host);

}  // namespace tovrel::net
