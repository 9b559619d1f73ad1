// The setup step of the start-up sequence: runs while the application is built, on the main
// thread. It brings the main window up at once, then prepares the store and the program's
// state into `state` (once: a second run keeps what the first one built).
#pragma once

#include <memory>

#include "app/app_state.h"
#include "app/shell_state.h"
#include "lib/error.h"
#include "platform/shell.h"

namespace tovrel {

Result<void> setup_step(platform::Shell& shell, ShellState& state);

// Starts one engine per stored account, in list order. A failed account list starts none
// and is logged as a warning.
void start_stored_engines(const std::shared_ptr<AppState>& state);

// Gives the registry the real engine task, with the hooks through which engines raise
// notifications and mark the contact suggestions stale.
void install_engine_task(AppState& state);

}  // namespace tovrel
