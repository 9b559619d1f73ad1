#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "db/accounts.h"
#include "db/handle.h"
#include "engine/registry.h"
#include "lib/error.h"

namespace tovrel::commands {

// Creates or changes an account with its secret and (re)starts its engine; answers the id.
// An OAuth account takes the refresh token its sign-in left pending; a new one without a
// finished sign-in fails with "Sign in with {} first". A change of the IMAP host, the user
// name or the address drops the account's stored mail so that it syncs afresh.
Result<std::int64_t> save_account(db::DbHandle& db, engine::Registry& engines, const db::Account& account,
                                  const std::optional<std::string>& password);

}  // namespace tovrel::commands
