/*
 * Emits through the handle that a lock-free read of `app` yields, if any.
 */
#include "lib/app_state.h"

namespace tovrel {

void emit_mail_changed(AppState& state) {
  if (platform::AppHandle* app = state.app.get()) app->emit("mail-changed", nullptr);
}

}  // namespace tovrel
