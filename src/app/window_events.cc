#include "app/window_events.h"

#include "app/app_state.h"
#include "platform/tray_icon.h"
#include "tray/close_to_tray.h"

namespace tovrel {

bool on_main_close_requested(platform::Shell& shell) {
  auto state = shell.state<AppState>();
  auto tray = shell.state<platform::TrayIcon>();
  const auto action =
      tray::close_action(state ? state->db_reader.get() : nullptr, tray != nullptr && tray->host_present());
  shell.save_main_window();
  if (action == tray::CloseAction::kClose) return true;
  shell.hide_main_window();
  return false;
}

}  // namespace tovrel
