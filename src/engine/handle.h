// What the engine registry keeps for one account's engine.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>

#include "lib/wake_signal.h"

namespace tovrel {
struct AppState;
}

namespace tovrel::engine {

// The work of one account's engine, run on a thread of its own. It returns soon after its
// stop token is requested (it checks at every wait and between server exchanges, never inside
// an open transaction) or when its account is gone.
using EngineTask = std::function<void(std::shared_ptr<AppState> state, std::int64_t account,
                                      std::shared_ptr<WakeSignal> wake,
                                      std::shared_ptr<std::atomic<bool>> full_sync,
                                      std::stop_token stop)>;

struct EngineHandle {
  // Wakes the engine's wait, or is kept and ends its next wait at once.
  std::shared_ptr<WakeSignal> wake = std::make_shared<WakeSignal>();
  // Set: the next sync round is a full round. Created set; the first round consumes it
  // without becoming full.
  std::shared_ptr<std::atomic<bool>> full_sync = std::make_shared<std::atomic<bool>>(true);
  // The engine's thread; a stop request ends it at its next wait or between server
  // exchanges. Empty while no engine task is installed.
  std::jthread task;
};

}  // namespace tovrel::engine
