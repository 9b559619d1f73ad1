#include "app/window_events.h"

namespace tovrel {

bool on_main_close_requested(platform::Shell& shell) {
  shell.save_main_window();
  return true;
}

}  // namespace tovrel
