// The handler of the main window's close request.
#pragma once

#include "app/shell_state.h"
#include "platform/shell.h"

namespace tovrel {

// Saves the window's placement, then hides the window into the tray (answers false) or lets it
// close, which ends the program (answers true), as tray::close_action decides.
bool on_main_close_requested(platform::Shell& shell, const ShellState& state);

}  // namespace tovrel
