// The desktop services' part of the start-up sequence: the notification identity, the
// updater and its loop, the usage ping and the tray. Called by the setup step after the
// shared state exists.
#pragma once

#include <memory>

#include "app/app_state.h"
#include "platform/shell.h"

namespace tovrel::app {

// The program's desktop entry and notification icon (before the autostart entry is repaired).
void register_desktop_identity();

// Runs after the state is registered with the shell, as the last steps of the setup step.
void start_desktop_services(platform::Shell& shell, const std::shared_ptr<AppState>& state);

}  // namespace tovrel::app
