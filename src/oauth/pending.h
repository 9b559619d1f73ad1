// Refresh tokens of finished sign-ins that wait for their account to be saved.
//
// The interactive sign-in leaves its refresh token here under pending_key(provider id,
// e-mail); save_account takes it out and moves it into the credential store. The map lives in
// memory only, behind its own mutex held for one insertion or removal; entries that are never
// saved stay until the process ends.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovrel::oauth {

// The provider id, ":" and the e-mail as given (the callers lower-case it).
std::string pending_key(std::string_view provider_id, std::string_view email);

// Replaces any token pending under the same key.
void put_pending_refresh_token(std::string key, std::string token);

// Removes and answers the token pending under `key`, if any.
std::optional<std::string> take_pending_refresh_token(std::string_view key);

}  // namespace tovrel::oauth
