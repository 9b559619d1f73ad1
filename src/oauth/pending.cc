#include "oauth/pending.h"

#include <map>
#include <mutex>

namespace tovrel::oauth {
namespace {

struct Pending {
  std::mutex mu;
  std::map<std::string, std::string, std::less<>> tokens;  // guarded by mu
};

Pending& pending() {
  static Pending p;
  return p;
}

}  // namespace

std::string pending_key(std::string_view provider_id, std::string_view email) {
  std::string key(provider_id);
  key += ':';
  key += email;
  return key;
}

void put_pending_refresh_token(std::string key, std::string token) {
  Pending& p = pending();
  std::lock_guard lock(p.mu);
  p.tokens.insert_or_assign(std::move(key), std::move(token));
}

std::optional<std::string> take_pending_refresh_token(std::string_view key) {
  Pending& p = pending();
  std::lock_guard lock(p.mu);
  auto it = p.tokens.find(key);
  if (it == p.tokens.end()) return std::nullopt;
  std::string token = std::move(it->second);
  p.tokens.erase(it);
  return token;
}

}  // namespace tovrel::oauth
