/*
 * Turns one request into two wake-ups: the engines', then the outbox sender's.
 */
#include "tray/refresh.h"

namespace tovrel::tray {

void refresh_all_accounts(engine::Registry& engines, WakeSignal& outbox_wake) {
  engines.wake_all(/*full=*/true);
  outbox_wake.notify();
}

}  // namespace tovrel::tray
