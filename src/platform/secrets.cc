#include "platform/secrets.h"

#include <atomic>
#include <utility>

#include "lib/log.h"
#include "platform/credentials.h"

namespace tovrel::platform {
namespace {

// One warning per process is enough to explain every "needs a password" that follows; an
// engine retrying a locked keyring would otherwise repeat it on every round.
std::atomic<bool> g_read_failure_logged{false};

}  // namespace

std::string account_user(std::int64_t account_id) { return "account-" + std::to_string(account_id); }

std::optional<std::string> get_secret_entry(std::string_view service, std::string_view user) {
  auto secret = credential_store().get(service, user);
  if (!secret) {
    if (!g_read_failure_logged.exchange(true))
      log::warn(log::kLib, "could not read from the secret store: {}", error_text(secret.error()));
    return std::nullopt;
  }
  return std::move(*secret);
}

void delete_secret_entry(std::string_view service, std::string_view user) { credential_store().remove(service, user); }

Result<void> store_secret(std::int64_t account_id, std::string_view secret) {
  return credential_store().set(kService, account_user(account_id), secret);
}

std::optional<std::string> load_secret(std::int64_t account_id) {
  const std::string user = account_user(account_id);
  if (auto secret = get_secret_entry(kService, user)) return secret;
  auto old = get_secret_entry(kOldService, user);
  if (!old) return std::nullopt;
  // Delete the old entry only once the new one holds the secret, so a failure never loses it.
  if (store_secret(account_id, *old)) delete_secret_entry(kOldService, user);
  return old;
}

void forget_secrets(std::int64_t upper) {
  for (std::int64_t n = 1; n <= upper; ++n) {
    const std::string user = account_user(n);
    delete_secret_entry(kService, user);
    delete_secret_entry(kOldService, user);
    if (n == upper) break;  // upper may be the largest int64: never step past it
  }
}

}  // namespace tovrel::platform
