// The application handle: what the back end may ask of the desktop shell from any thread.
// The GTK shell implements it; tests that watch events give their own implementation.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string_view>

#include "lib/set_once.h"

namespace tovrel::platform {

class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // Sends an event with a JSON payload to the web interface. Callable from any thread; the
  // shell delivers it on the main thread. Failures are the shell's and are not reported.
  virtual void emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;
  // Whether the main window has the keyboard focus; none when there is no main window or the
  // shell cannot tell. Callable from any thread.
  virtual std::optional<bool> main_window_focused() const { return std::nullopt; }
  // Un-minimises, shows and focuses the main window, on the main thread; nothing when there
  // is none. Callable from any thread.
  virtual void show_main_window() {}
  // Runs `work` on the main thread, always later and never inside this call, so it may be
  // called from the main thread as well. Work posted after the event loop ended is dropped.
  virtual void run_on_main(std::function<void()> work) = 0;
};

// Where the handle lives: empty until the start-up sequence stores it, so events raised
// before the shell is up are dropped.
using AppSlot = SetOnce<AppHandle>;

// Sends `mail-changed` once the handle is set; before that it does nothing.
void emit_mail_changed(const AppSlot& app);

}  // namespace tovrel::platform
