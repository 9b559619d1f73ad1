// What the shell's callbacks (the setup step, the close request, the page's commands) are
// given: the state of the program, built by the first setup run, and the desktop services
// that the setup step starts. run_entry owns it for the whole event loop; it is filled and read
// on the GTK main thread only, and commands on the worker pool get copies of its pointers.
#pragma once

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.h"
#include "platform/tray_icon.h"
#include "platform/webview.h"
#include "updater/updater_state.h"

namespace tovrel {

// The page's calls that came while the store was still being opened, in their order.
struct WaitingCalls {
  struct Call {
    std::string command;
    std::string args;
    std::shared_ptr<platform::CommandReply> reply;
  };
  std::vector<Call> calls;
};

struct ShellState {
  std::shared_ptr<AppState> app;                   // nullptr until the setup step built it
  std::shared_ptr<updater::UpdaterState> updater;  // nullptr until the setup step built it
  std::shared_ptr<platform::TrayIcon> tray;        // nullptr without a tray
  // Set while the setup step opens the store on a thread of its own: the page's calls wait
  // here until the state is in, then run in the order they came.
  std::shared_ptr<WaitingCalls> waiting;
  // The thread that opens the store; joined when the event loop has ended.
  std::jthread opening;
};

}  // namespace tovrel
