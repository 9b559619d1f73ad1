// Connecting and signing in: every piece of Tovrel that talks IMAP to an account's server gets
// its session through connect_imap.
//
//   auto session = connect_imap(account, secret);   // within 30 s, or "Connection timed out"
//
// Transport security comes from `security` alone: exactly "starttls" upgrades a plain
// connection with STARTTLS; every other value ("ssl", "tls", "", "STARTTLS") is TLS from the
// first byte. There is no unencrypted mode. The sign-in method comes from `auth` alone: an
// OAuth provider id ("google", "microsoft") signs in with AUTHENTICATE XOAUTH2 and the secret
// as access token, anything else with LOGIN and the secret as password.
//
// Errors: "Cannot reach {host}:{port}" over the cause; "TLS handshake failed" over the cause
// (TLS from the first byte; after STARTTLS the handshake error comes as it is); "Server closed
// the connection" when a TLS server hangs up before its greeting; "Connection timed out"; and
// the sign-in errors (Error::auth) "Sign-in refused: {answer}" for LOGIN and "{provider}
// sign-in refused: {answer}" for XOAUTH2, whose cached access tokens are forgotten first so
// that the next attempt asks for a fresh one. Nothing is logged here.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "imap/session/session.h"
#include "lib/error.h"

namespace tovrel::imap {

// What signing in reads of an account.
struct ImapAccount {
  std::int64_t id = 0;  // the token caches' key
  std::string email;
  std::string username;
  std::string host;  // a DNS name or an IP literal, also the name the certificate must carry
  std::uint16_t port = 0;
  std::string security;  // "starttls", or anything else for TLS from the first byte
  std::string auth;      // an OAuth provider id, or anything else for a password
};

// The user name signed in with: `username` without surrounding white space, or, when that
// leaves nothing, `email` without it.
std::string sign_in_user(const ImapAccount& account);

// Whether the account's connection starts plain and is upgraded with STARTTLS.
bool uses_starttls(const ImapAccount& account);

inline constexpr std::chrono::seconds kConnectLimit{30};

// Resolves, connects, secures, reads the greeting and signs in, with every wait bounded by
// `deadline` when one is given (the session keeps no deadline afterwards). The secret is
// passed on as it is, never trimmed.
Result<std::unique_ptr<ImapSession>> open_imap_session(const ImapAccount& account, const std::string& secret,
                                                       std::optional<net::Clock::time_point> deadline = std::nullopt);

// open_imap_session within `limit` (30 s, shorter only in tests): name resolution,
// connecting, TLS, the greeting and the sign-in together. When the limit passes the attempt
// is dropped, its socket closed, and the result is the plain "Connection timed out".
Result<std::unique_ptr<ImapSession>> connect_imap(const ImapAccount& account, const std::string& secret,
                                                  std::chrono::milliseconds limit = kConnectLimit);

}  // namespace tovrel::imap
