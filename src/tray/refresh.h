// A manual check for new mail, from the tray or the page.
#pragma once

#include "engine/registry.h"
#include "lib/wake_signal.h"

namespace tovrel::tray {

// Asks every account's engine for a full round and wakes the outbox sender; returns at once.
void refresh_all_accounts(engine::Registry& engines, WakeSignal& outbox_wake);

}  // namespace tovrel::tray
