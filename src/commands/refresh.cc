/*
 * Passes the page's manual refresh straight to the shared routine in tray/refresh.h.
 */
#include "commands/refresh.h"

#include "tray/refresh.h"

namespace tovrel::commands {

void refresh(engine::Registry& engines, WakeSignal& outbox_wake) { tray::refresh_all_accounts(engines, outbox_wake); }

}  // namespace tovrel::commands
