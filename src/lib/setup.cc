#include "lib/setup.h"

#include <mutex>

#include "engine/compaction.h"
#include "lib/store_setup.h"
#include "lib/tasks.h"
#include "platform/autostart.h"
#include "platform/paths.h"
#include "platform/window_state.h"

namespace tovrel {
namespace {

// The once-per-process block runs under this mutex; a second setup run reuses the state.
std::mutex g_state_mu;
std::shared_ptr<AppState> g_state;  // guarded by g_state_mu

}  // namespace

std::shared_ptr<AppState> process_state() {
  std::lock_guard lock(g_state_mu);
  return g_state;
}

Result<void> setup_step(platform::Shell& shell) {
  // The window is on screen before the store is opened.
  if (shell.has_main_window()) {
    shell.restore_main_window(platform::kAllPlacement);
    shell.show_main_window();
  }

  const auto dir = TOVREL_TRY(platform::data_dir());

  std::shared_ptr<AppState> state;
  {
    std::lock_guard lock(g_state_mu);
    if (g_state == nullptr) {
      auto fresh = TOVREL_TRY(open_app_state(dir));
      spawn_task("body compaction",
                 [fresh](std::stop_token stop) { engine::compaction_task(fresh, stop); });
      g_state = std::move(fresh);
    }
    state = g_state;
  }

  // An autostart entry left by a moved or reinstalled program is pointed at this one.
  platform::repair_autostart();

  // From here on events reach the interface; a reused state keeps its first handle.
  state->app.set(shell.app_handle());
  shell.manage(state);
  return {};
}

}  // namespace tovrel
