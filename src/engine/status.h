// An account's engine status, kept in the status map and sent as the `status` event.
#pragma once

#include <cstdint>
#include <string>

namespace tovrel::engine {

struct SyncStatus {
  std::int64_t acc = 0;
  std::string state;  // "syncing", "progress", "ok", "offline" or "error"
  std::int64_t done = 0;
  std::int64_t total = 0;
  std::string message;
};

}  // namespace tovrel::engine
