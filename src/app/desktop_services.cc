#include "app/desktop_services.h"

#include "lib/embedded_files.h"
#include "notify/mail_notification.h"
#include "platform/paths.h"

namespace tovrel::app {

void register_desktop_identity() {
  auto dir = platform::data_dir();
  if (!dir) return;  // without a data folder there is no applications folder either
  notify::register_notification_identity(*dir, dir->parent_path() / "applications", embedded::kAppIcon256);
}

void start_desktop_services(platform::Shell& /*shell*/, const std::shared_ptr<AppState>& /*state*/) {}

}  // namespace tovrel::app
