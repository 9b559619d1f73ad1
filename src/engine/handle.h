// What the engine registry keeps for one account's engine.
#pragma once

#include <atomic>
#include <memory>

#include "lib/wake_signal.h"

namespace tovrel::engine {

struct EngineHandle {
  std::shared_ptr<WakeSignal> wake = std::make_shared<WakeSignal>();
  // Created set: the engine's sync round reads and clears it.
  std::shared_ptr<std::atomic<bool>> full_sync = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace tovrel::engine
