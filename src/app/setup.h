// The setup step of the start-up sequence: runs once while the application is built, on the
// main thread. It brings the main window up at once, then prepares the store and the shared
// state (once per process) and hands the state to the shell.
#pragma once

#include <memory>

#include "app/app_state.h"
#include "lib/error.h"
#include "platform/shell.h"

namespace tovrel {

Result<void> setup_step(platform::Shell& shell);

// Starts one engine per stored account, in list order. A failed account list starts none
// and is logged as a warning.
void start_stored_engines(const std::shared_ptr<AppState>& state);

// Gives the registry the real engine task, with the hooks through which engines raise
// notifications and mark the contact suggestions stale.
void install_engine_task(AppState& state);

// The state built by the first setup run of this process, or nullptr before.
std::shared_ptr<AppState> process_state();

}  // namespace tovrel
