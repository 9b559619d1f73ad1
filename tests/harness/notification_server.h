// The fake notification server (harness/fake-notification-daemon) on the test's session bus,
// and a wait that keeps the test thread's GLib main context turning, as the program's main
// loop would: libnotify delivers clicks there.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glib.h>
#include <nlohmann/json.hpp>

#include "harness/child_process.h"
#include "harness/temp_dir.h"

namespace tovrel::testing {

class NotificationServer {
 public:
  // Starts the server and waits until it owns org.freedesktop.Notifications. Its
  // capabilities start as the default, which reads body markup.
  NotificationServer();
  ~NotificationServer();

  // Every Notify call so far, as the server recorded it (keys id, app_name, app_icon,
  // summary, body, actions, hints, expire_timeout).
  std::vector<nlohmann::json> notifications() const;
  // Makes the server report a click on `action` of notification `id`, then its closing.
  void invoke(unsigned id, const std::string& action);
  // What GetCapabilities answers from now on (empty: the default).
  void set_capabilities(const std::vector<std::string>& capabilities);

 private:
  void call(const char* method, GVariant* args);

  TempDir dir_;
  std::unique_ptr<ChildProcess> process_;
};

// Iterates the default main context until `ready` answers true or `timeout` passes.
bool pump_until(const std::function<bool()>& ready, std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace tovrel::testing
