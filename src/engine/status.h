// An account's engine status: kept by the engine registry (for get_status) and pushed to the
// interface as the `status` event whenever it is set.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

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

}  // namespace tovrel::engine
