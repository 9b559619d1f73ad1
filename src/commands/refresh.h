// The command refresh: the page's manual check for new mail, answered on the main thread.
#pragma once

#include "engine/registry.h"
#include "lib/wake_signal.h"

namespace tovrel::commands {

// Asks every account's engine for a full round and wakes the outbox sender; returns at once.
void refresh(engine::Registry& engines, WakeSignal& outbox_wake);

}  // namespace tovrel::commands
