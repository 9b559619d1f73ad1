// Desktop notifications through the session's notification server (libnotify, Desktop
// Notifications Specification), in place of toast notifications.
//
// Main thread only: libnotify is not thread-safe, and the click is delivered by the default
// main context. Each notification is kept alive until the server reports it closed, so its
// click still arrives while the window is hidden or after other notifications came.
#pragma once

#include <functional>
#include <string>

#include "lib/error.h"

namespace tovrel::platform {

struct DesktopNotification {
  std::string title;
  // Plain text. Servers that read body markup get it escaped, so "<b>" shows as typed; the
  // others get it as it is.
  std::string body;
  std::string icon;           // path of the picture shown with it; empty for none
  std::string desktop_entry;  // the hint naming the program's desktop entry, without ".desktop"
};

// Shows one notification. `on_click` runs on the main thread when the user clicks its body
// (the default action). Fails with the server's error when the notification cannot be shown.
Result<void> show_desktop_notification(const DesktopNotification& n, std::function<void()> on_click);

}  // namespace tovrel::platform
