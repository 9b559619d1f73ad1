// The account screen's connection test: signs in to the IMAP server and logs out, then opens
// an SMTP connection, signs in, sends NOOP and QUIT. Stores nothing, logs nothing, touches no
// engine. Every step is bounded: the IMAP connection and sign-in by 30 s, its LOGOUT by as
// much again, the whole SMTP check by 60 s; every connection is closed when the test ends.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "db/accounts.h"
#include "lib/error.h"

namespace tovrel::commands {

struct TestLimits {
  std::chrono::milliseconds imap = std::chrono::seconds(30);
  std::chrono::milliseconds smtp = std::chrono::seconds(60);
};

// None on success, else the text the account screen shows: "Enter the password", the IMAP
// connection's error, "Cannot connect to the SMTP server: {reason}", or "SMTP server did not
// accept the connection". The secret is `password` when given or for an unsaved account;
// otherwise, for a saved account, what its engine signs in with: the stored password, or for
// an OAuth account a current access token made from its stored refresh token.
std::optional<std::string> test_account(const db::Account& account, const std::string& password,
                                        TestLimits limits = {});

}  // namespace tovrel::commands
