/*
 * Shows a desktop notification whose click runs a callback. The body is first fitted to what the
 * server can read, then the action and the closed signal are attached, and only then is the
 * notification shown, so neither event can be missed. The notification owns the callback and
 * outlives the call until it is closed.
 */
#include "platform/notifications.h"

#include <libnotify/notify.h>

#include <memory>

#include "platform/glib_owners.h"

namespace tovrel::platform {
namespace {

// libnotify's name for the program, sent with every notification.
constexpr const char* kAppName = "Tovrel";

// Asks the server on each call. An empty capability list counts as no markup, so the body then
// goes out unescaped.
bool server_reads_markup() {
  GList* caps = notify_get_server_caps();
  bool markup = false;
  for (GList* c = caps; c != nullptr; c = c->next) {
    if (std::string_view(static_cast<const char*>(c->data)) == "body-markup") markup = true;
  }
  g_list_free_full(caps, g_free);
  return markup;
}

}  // namespace

Result<void> show_desktop_notification(const DesktopNotification& n, std::function<void()> on_click) {
  // The library is initialised by the first notification and stays so for later ones.
  if (!notify_is_initted() && !notify_init(kAppName)) return fail("the notification library could not start");

  std::string body = n.body;
  if (server_reads_markup()) {
    // For example, "<b>" becomes "&lt;b&gt;", which such a server displays as "<b>" again.
    GCharPtr escaped(g_markup_escape_text(n.body.c_str(), static_cast<gssize>(n.body.size())));
    body = escaped.get();
  }
  NotifyNotification* raw =
      notify_notification_new(n.title.c_str(), body.c_str(), n.icon.empty() ? nullptr : n.icon.c_str());
  if (!n.desktop_entry.empty()) notify_notification_set_hint_string(raw, "desktop-entry", n.desktop_entry.c_str());

  // The callback moves to the heap because the click comes after this function has returned; the
  // last argument deletes it together with the action.
  notify_notification_add_action(
      raw, "default", "Open",
      [](NotifyNotification*, char*, gpointer data) { (*static_cast<std::function<void()>*>(data))(); },
      new std::function<void()>(std::move(on_click)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  // The reference taken at creation is given up when the server closes the notification:
  // until then libnotify must keep listening for its click.
  g_signal_connect(raw, "closed", G_CALLBACK(+[](NotifyNotification* self, gpointer) { g_object_unref(self); }),
                   nullptr);

  GError* err = nullptr;
  if (!notify_notification_show(raw, &err)) {
    GErrorPtr owned(err);
    // A notification that was not shown will not be closed by the server either, so the reference
    // is given up here.
    g_object_unref(raw);
    return fail(owned != nullptr ? owned->message : "the notification server refused it");
  }
  return {};
}

}  // namespace tovrel::platform
