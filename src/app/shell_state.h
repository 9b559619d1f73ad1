// What the shell's callbacks (the setup step, the close request, the page's commands) are
// given: the state of the program, built by the first setup run, and the desktop services
// that the setup step starts. run_entry owns it for the whole event loop; it is filled and read
// on the GTK main thread only, and commands on the worker pool get copies of its pointers.
#pragma once

#include <memory>

#include "app/app_state.h"
#include "platform/tray_icon.h"
#include "updater/updater_state.h"

namespace tovrel {

struct ShellState {
  std::shared_ptr<AppState> app;                   // nullptr until the setup step built it
  std::shared_ptr<updater::UpdaterState> updater;  // nullptr until the setup step built it
  std::shared_ptr<platform::TrayIcon> tray;        // nullptr without a tray
};

}  // namespace tovrel
