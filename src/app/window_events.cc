#include "app/window_events.h"

#include "tray/close_to_tray.h"

namespace tovrel {

bool on_main_close_requested(platform::Shell& shell, const ShellState& state) {
  const auto action = tray::close_action(state.app ? state.app->db_reader.get() : nullptr,
                                         state.tray != nullptr && state.tray->host_present());
  shell.save_main_window();
  if (action == tray::CloseAction::kClose) return true;
  shell.hide_main_window();
  return false;
}

}  // namespace tovrel
