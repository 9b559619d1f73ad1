// The setup step of the start-up sequence: runs once while the application is built, on the
// main thread. It brings the main window up at once, then prepares the store and the shared
// state (once per process) and hands the state to the shell.
#pragma once

#include <memory>

#include "lib/app_state.h"
#include "lib/error.h"
#include "platform/shell.h"

namespace tovrel {

Result<void> setup_step(platform::Shell& shell);

// The state built by the first setup run of this process, or nullptr before.
std::shared_ptr<AppState> process_state();

}  // namespace tovrel
