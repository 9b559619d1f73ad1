// A manual check for new mail, from the tray or the page.
#pragma once

#include "lib/app_state.h"

namespace tovrel::tray {

// Asks every account's engine for a full round and wakes the outbox sender; returns at once.
void refresh_all_accounts(AppState& state);

}  // namespace tovrel::tray
