// The SMTP client: one delivery, or one connection check, over libcurl, each on a connection
// of its own that is closed when the call ends.
//
// Transport security: `starttls` connects in plain text and must upgrade with STARTTLS (a
// server that does not offer it fails the call); otherwise TLS from the first byte. There is
// no unencrypted mode. The certificate must chain to a trusted root ($SSL_CERT_FILE when set,
// else the system's set) and carry `host`.
//
// Sign-in: with kPassword the first of PLAIN, LOGIN that the server offers; with kXoauth2 only
// XOAUTH2 (the secret is the access token). A server that offers none of them fails with
// "No compatible authentication mechanism was found"; nothing is sent unauthenticated.
//
// Errors name the failure as "{kind}: {detail}" where kind is one of "permanent error
// ({code})" / "transient error ({code})" (a 5xx / 4xx reply, the detail being the server's
// text), "Connection error", "network error", "tls error", "response error" or "internal
// client error". Nothing is logged here.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "lib/error.h"

namespace tovrel::smtp {

enum class Mechanisms { kPassword, kXoauth2 };

struct SmtpSettings {
  std::string host;  // checked name: a DNS name or an IP literal
  std::uint16_t port = 0;
  bool starttls = false;
  std::string greeting_name;  // sent with EHLO
  std::string user;
  std::string secret;  // password or access token
  Mechanisms mechanisms = Mechanisms::kPassword;
  // Bounds the connection and every wait for a reply of the server.
  std::chrono::milliseconds timeout = std::chrono::seconds(60);
};

// The host name of this computer, or "[127.0.0.1]" when it cannot be read.
std::string default_greeting_name();

// Delivers `bytes` (CR LF line ends) from `sender` to every recipient: connect, TLS or
// STARTTLS, EHLO, AUTH, MAIL FROM, RCPT TO for each, DATA, QUIT.
//
// `accepted`, when given, is called the moment the server has taken the message (its 2xx
// reply to the end of the data), before QUIT: from then on the message is delivered whatever
// happens to the connection, and the caller can record that at once.
Result<void> deliver(const SmtpSettings& settings, const std::string& sender,
                     const std::vector<std::string>& recipients, const std::string& bytes,
                     const std::function<void()>& accepted = {});

enum class CheckOutcome { kOk, kNoopRefused };

// The connection test: connect, TLS or STARTTLS, EHLO, AUTH, NOOP, QUIT, the whole within
// `settings.timeout`. kNoopRefused when the server answered NOOP with anything but 250 and
// QUIT still worked; an error for any failure from connecting to AUTH, or of QUIT.
Result<CheckOutcome> check_connection(const SmtpSettings& settings);

}  // namespace tovrel::smtp
