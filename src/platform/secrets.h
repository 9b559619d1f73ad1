// Account secrets (passwords and OAuth refresh tokens) on top of the credential layer.
//
// An account's secret lives under the service "tovrel" with the user name "account-<id>".
// Releases from before the rename kept it under the service "mailclient"; reading falls back
// to that name and moves a secret found there to "tovrel", once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/error.h"

namespace tovrel::platform {

inline constexpr std::string_view kService = "tovrel";
inline constexpr std::string_view kOldService = "mailclient";

// "account-<id>", the user name of an account's credential.
std::string account_user(std::int64_t account_id);

// The secret of (service, user), or none on any failure. Callers take none as "no password
// stored"; so that a locked or unreachable keyring can still be told apart from a missing
// password, the first read failure of the process is logged as a warning (never the secret).
std::optional<std::string> get_secret_entry(std::string_view service, std::string_view user);

// Deletes the entry; every failure, a missing entry included, is ignored.
void delete_secret_entry(std::string_view service, std::string_view user);

// Creates or replaces the secret of the account under "tovrel"; the error's text is what the
// caller shows.
Result<void> store_secret(std::int64_t account_id, std::string_view secret);

// The account's secret: the "tovrel" entry, else the "mailclient" one. A secret found only
// under "mailclient" is stored under "tovrel" and, when that worked, deleted from
// "mailclient"; a failed move leaves it there for the next read and still answers it.
std::optional<std::string> load_secret(std::int64_t account_id);

// Deletes the entries of the accounts 1 to `upper` (inclusive) under "tovrel" and then
// "mailclient". Every failure is ignored and nothing is logged.
void forget_secrets(std::int64_t upper);

}  // namespace tovrel::platform
