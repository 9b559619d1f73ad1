// An account's engine status: kept in the status map (for get_status) and pushed to the
// interface as the `status` event whenever it is set.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tovrel {
struct AppState;
}

namespace tovrel::engine {

struct SyncStatus {
  std::int64_t acc = 0;
  std::string state;  // "syncing", "progress", "ok", "offline" or "error"
  std::uint32_t done = 0;
  std::uint32_t total = 0;
  std::string message;  // empty when there is nothing to say

  bool operator==(const SyncStatus&) const = default;
};

// {"acc", "state", "done", "total", "message"} in that order.
nlohmann::ordered_json sync_status_to_json(const SyncStatus& s);

// Stores the status in the map, replacing the account's previous one, and emits it.
void set_sync_status(AppState& state, std::int64_t account, std::string_view status,
                     std::uint32_t done, std::uint32_t total, std::string_view message);

// Sends `status`; dropped while the application handle is not yet stored.
void emit_status(AppState& state, const SyncStatus& s);

}  // namespace tovrel::engine
