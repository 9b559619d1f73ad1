/*
 * Builds a GTK menu and an AppIndicator from the spec and reports a chosen item's id through one
 * callback. The signal handlers hold plain pointers into Impl, which lives on the heap and keeps
 * its address when the finished TrayIcon takes it over.
 */
#include "platform/tray_icon.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include "platform/glib_owners.h"

namespace tovrel::platform {

struct TrayIcon::Impl {
  std::function<void(std::string_view)> on_item;
  AppIndicator* indicator = nullptr;              // owned
  GtkWidget* menu = nullptr;                      // owned (a floating reference sunk at creation)
  // Each id is a heap string of its own, so its address holds when the vector grows.
  std::vector<std::unique_ptr<std::string>> ids;  // the item ids the signal handlers point to
  bool connected = false;

  ~Impl() {
    if (indicator != nullptr) g_object_unref(indicator);
    if (menu != nullptr) {
      // Destroying takes the menu and its items down; the unref then gives back the reference sunk
      // at creation.
      gtk_widget_destroy(menu);
      g_object_unref(menu);
    }
  }
};

Result<std::shared_ptr<TrayIcon>> TrayIcon::create(TraySpec spec, std::function<void(std::string_view)> on_item) {
  GError* err = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (bus == nullptr) {
    GErrorPtr owned(err);
    return fail(std::string("the tray needs the session bus: ") + (owned ? owned->message : "unknown error"));
  }
  // The connection is only a test and is given back at once, so an unreachable bus is answered
  // before any widget exists.
  g_object_unref(bus);

  auto impl = std::make_unique<Impl>();
  impl->on_item = std::move(on_item);
  impl->menu = gtk_menu_new();
  g_object_ref_sink(impl->menu);
  GtkWidget* secondary = nullptr;
  for (const auto& item : spec.items) {
    // A separator gets no handler and cannot become the secondary item.
    GtkWidget* w = item.id.empty() ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(item.label.c_str());
    if (!item.id.empty()) {
      impl->ids.push_back(std::make_unique<std::string>(item.id));
      g_object_set_data(G_OBJECT(w), "tovrel-impl", impl.get());
      g_signal_connect(w, "activate", G_CALLBACK(+[](GtkMenuItem* mi, gpointer id) {
                         auto* self = static_cast<Impl*>(g_object_get_data(G_OBJECT(mi), "tovrel-impl"));
                         if (self->on_item) self->on_item(*static_cast<std::string*>(id));
                       }),
                       impl->ids.back().get());
      if (item.id == spec.secondary_item) secondary = w;
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(impl->menu), w);
  }
  gtk_widget_show_all(impl->menu);

  impl->indicator =
      spec.icon_theme_path.empty()
          ? app_indicator_new(spec.id.c_str(), spec.icon_name.c_str(), APP_INDICATOR_CATEGORY_COMMUNICATIONS)
          : app_indicator_new_with_path(spec.id.c_str(), spec.icon_name.c_str(), APP_INDICATOR_CATEGORY_COMMUNICATIONS,
                                        spec.icon_theme_path.c_str());
  // Returning here lets ~Impl release the menu built above.
  if (impl->indicator == nullptr) return fail("the tray icon could not be made");
  // Connected before the status turns active; `connected` starts false and changes only through
  // this signal.
  g_signal_connect(impl->indicator, APP_INDICATOR_SIGNAL_CONNECTION_CHANGED,
                   G_CALLBACK(+[](AppIndicator*, gboolean connected, gpointer self) {
                     static_cast<Impl*>(self)->connected = connected != FALSE;
                   }),
                   impl.get());
  app_indicator_set_title(impl->indicator, spec.title.c_str());
  app_indicator_set_menu(impl->indicator, GTK_MENU(impl->menu));
  if (secondary != nullptr) app_indicator_set_secondary_activate_target(impl->indicator, secondary);
  app_indicator_set_status(impl->indicator, APP_INDICATOR_STATUS_ACTIVE);
  // The constructor is private, which rules out std::make_shared.
  return std::shared_ptr<TrayIcon>(new TrayIcon(std::move(impl)));
}

TrayIcon::TrayIcon(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TrayIcon::~TrayIcon() = default;

bool TrayIcon::host_present() const { return impl_->connected; }

}  // namespace tovrel::platform
