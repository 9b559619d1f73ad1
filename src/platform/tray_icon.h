// The tray icon: an Ayatana AppIndicator (a StatusNotifierItem on the session bus) with a
// GtkMenu, in place of the notification-area icon. Main thread only.
//
// An indicator reports no clicks on its icon, only the choice of a menu item and its
// secondary activation (a middle click), which activates the item named `secondary_item`.
// Whether a tray host shows the icon is followed from the indicator's connection to the
// StatusNotifierWatcher; without one the icon is not seen anywhere.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/error.h"

namespace tovrel::platform {

struct TraySpec {
  struct Item {
    std::string id;  // empty: a separator
    std::string label;
  };
  std::string id;
  std::string title;                      // shown by hosts in place of a tooltip
  std::filesystem::path icon_theme_path;  // a folder of hicolor/<N>x<N>/apps/<icon_name>.png; may be empty
  std::string icon_name;                  // empty: no picture
  std::vector<Item> items;
  std::string secondary_item;  // id of the item a middle click activates
};

class TrayIcon {
 public:
  // Builds the menu and the indicator. `on_item` gets the chosen item's id, on the main
  // thread. Fails when the session bus, on which the indicator lives, cannot be reached.
  static Result<std::shared_ptr<TrayIcon>> create(TraySpec spec, std::function<void(std::string_view id)> on_item);
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  // Whether a tray host has the icon now.
  bool host_present() const;

  struct Impl;

 private:
  explicit TrayIcon(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tovrel::platform
