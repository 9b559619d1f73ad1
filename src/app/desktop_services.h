// The desktop services' part of the start-up sequence: the notification identity, the
// updater and its loop, the usage ping and the tray. Called by the setup step after the
// shared state exists.
#pragma once

#include <memory>

#include "app/shell_state.h"
#include "platform/shell.h"

namespace tovrel::app {

// The program's desktop entry and notification icon (before the autostart entry is repaired).
void register_desktop_identity();

// The last steps of the setup step, once `state.app` exists: fills in the updater and the tray
// of `state` where a former run has not already.
void start_desktop_services(platform::Shell& shell, ShellState& state);

}  // namespace tovrel::app
