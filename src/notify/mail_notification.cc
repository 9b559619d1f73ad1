#include "notify/mail_notification.h"

#include <system_error>

#include "lib/log.h"
#include "platform/atomic_file.h"
#include "platform/desktop_entry.h"
#include "platform/notifications.h"
#include "platform/paths.h"

namespace tovrel::notify {
namespace {

// Where the icon file is; empty while the data folder cannot be resolved.
std::string icon_path() {
  auto dir = platform::data_dir();
  if (!dir) return {};
  const auto file = *dir / kIconFileName;
  std::error_code ec;
  return std::filesystem::exists(file, ec) ? file.string() : std::string();
}

}  // namespace

void register_notification_identity(const std::filesystem::path& data_dir,
                                    const std::filesystem::path& applications_dir,
                                    std::span<const unsigned char> icon_png) {
  const auto icon = data_dir / kIconFileName;
  std::error_code ec;
  // A file whose metadata cannot be read counts as missing.
  if (!std::filesystem::exists(icon, ec)) {
    if (auto written = platform::write_file_atomically(icon, icon_png, 0600); !written) {
      log::warn(log::kNotify, "the notification icon could not be stored: {}", error_text(written.error()));
    }
  }
  platform::ProgramEntry entry;
  entry.strings.emplace_back("Icon", icon.string());
  const auto file = applications_dir / (std::string(platform::kAppId) + ".desktop");
  auto r = platform::write_program_entry(file, "the program's desktop entry", entry);
  if (!r) log::warn(log::kNotify, "could not register notifications: {}", error_text(r.error()));
}

void show_mail_notification(platform::AppHandle* app, const std::string& title, const std::string& body,
                            const std::optional<std::string>& conv) {
  if (app == nullptr) return;
  app->run_on_main([app, title, body, conv] {
    platform::DesktopNotification n{
        .title = title, .body = body, .icon = icon_path(), .desktop_entry = std::string(platform::kAppId)};
    auto r = platform::show_desktop_notification(n, [app, conv] { on_notification_activated(*app, conv); });
    if (!r) log::warn(log::kNotify, "notification: {}", error_text(r.error()));
  });
}

void on_notification_activated(platform::AppHandle& app, const std::optional<std::string>& conv) {
  app.show_main_window();
  if (conv) app.emit("open-conv", *conv);
}

}  // namespace tovrel::notify
