#include "app/desktop_services.h"

#include "app/build_settings.h"
#include "lib/embedded_files.h"
#include "lib/task_clock.h"
#include "lib/tasks.h"
#include "notify/mail_notification.h"
#include "platform/paths.h"
#include "usage/usage_ping.h"

namespace tovrel::app {

void register_desktop_identity() {
  auto dir = platform::data_dir();
  if (!dir) return;  // without a data folder there is no applications folder either
  notify::register_notification_identity(*dir, dir->parent_path() / "applications", embedded::kAppIcon256);
}

void start_desktop_services(platform::Shell& /*shell*/, const std::shared_ptr<AppState>& state) {
  spawn_task("usage ping", [db = state->db](std::stop_token stop) {
    usage::usage_ping_loop(db, std::string(build::kUsageEndpoint), system_task_clock(), stop);
  });
}

}  // namespace tovrel::app
