// The handler of the main window's close request.
#pragma once

#include "platform/shell.h"

namespace tovrel {

// Saves the window's placement and lets it close, which ends the program: there is no tray
// yet to hide the window into.
bool on_main_close_requested(platform::Shell& shell);

}  // namespace tovrel
