// The setup step of the start-up sequence: runs while the application is built, on the main
// thread. It opens the store on a thread of its own and brings the main window up meanwhile;
// once the store is open, the program's state goes into `state` on the main thread, the
// engines, tasks and desktop services start and the page's calls that waited run (once: a
// second run keeps what the first one built). A store that cannot be opened ends the
// program as a failed setup does.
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
