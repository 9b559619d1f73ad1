// The desktop shell around the program: a GtkApplication (single instance through the
// session bus), the main window `main` with its saved placement, the event loop, and the
// application handle that carries events to the page. The program's own state is not kept
// here: the caller hands it to the hooks it installs.
//
// Everything here runs on the GTK main thread, except AppHandle::emit.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/error.h"
#include "platform/app_handle.h"
#include "platform/webview.h"

namespace tovrel::platform {

class Shell {
 public:
  struct Hooks {
    // Runs once, when the first start has created the main window (still hidden). An error
    // ends the process with code 101 after "error while running the mail client: {}"; so
    // does fail_setup for a setup that finishes later.
    std::function<Result<void>(Shell&)> setup;
    // A close request of the main window: true lets it close, false keeps it (hidden or not).
    std::function<bool(Shell&)> close_requested;
    // The page the main window shows; without it the window stays empty.
    std::optional<WebViewConfig> page;
    // PNG images of the window's icon, one per size; none: the window has no icon of its own.
    std::vector<std::span<const unsigned char>> icon;
  };

  using EventSink = std::function<void(std::string_view event, const nlohmann::ordered_json& payload)>;

  Shell(std::string app_id, std::string title);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Runs the application until it ends and answers the process's exit code. A second start
  // while the first runs brings the first one's main window forward and answers 0.
  int run(int argc, char** argv, Hooks hooks);

  bool has_main_window() const;
  // Applies the saved placement of `main` (flags of PlacementFlags) from .window-state.json.
  void restore_main_window(unsigned flags);
  // Saves size, position and maximized state of `main`.
  void save_main_window();
  // Un-minimises, shows and focuses `main`; nothing when it does not exist.
  void show_main_window();
  void hide_main_window();
  // Ends the event loop; run() then answers `code`.
  void quit(int code);
  // Ends a setup that failed after its hook returned as a failed hook ends: the message, the
  // main window closed, code 101.
  void fail_setup(const Error& error);

  // The handle that the back end keeps to send events; valid for the whole process.
  std::shared_ptr<AppHandle> app_handle();
  // Where events for the page are delivered (the web view installs itself here).
  void set_event_sink(EventSink sink);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tovrel::platform
