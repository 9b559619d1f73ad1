#include "tray/tray.h"

#include <fmt/format.h>

#include "lib/app_icon.h"
#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "platform/private_files.h"

namespace tovrel::tray {
namespace {

// The application icon as an icon theme folder for the tray host; false when it cannot be written.
bool write_icon_theme(const std::filesystem::path& dir) {
  for (const auto& icon : app_icon_images()) {
    const auto folder = dir / "hicolor" / fmt::format("{0}x{0}", icon.size) / "apps";
    // The theme lies in the data folder, whose files are all the user's alone; the tray host
    // runs as the same user.
    if (!platform::create_private_dir(folder) ||
        !platform::write_file_atomically(folder / (std::string(platform::kAppId) + ".png"), icon.png, 0600))
      return false;
  }
  return true;
}

}  // namespace

void on_tray_menu_event(platform::Shell& shell, std::string_view id, const std::function<void()>& check) {
  if (id == "open") {
    shell.show_main_window();
  } else if (id == "check") {
    if (check) check();
  } else if (id == "quit") {
    shell.quit(0);
  }
}

Result<std::shared_ptr<platform::TrayIcon>> build_tray(platform::Shell& shell,
                                                       const std::optional<std::filesystem::path>& icon_dir,
                                                       std::function<void()> check) {
  platform::TraySpec spec{
      .id = "main",
      .title = "Tovrel",
      .items = {{"open", "Open Tovrel"}, {"check", "Check for new mail"}, {"", ""}, {"quit", "Quit Tovrel"}},
      .secondary_item = "open"};
  if (icon_dir && write_icon_theme(*icon_dir)) {
    spec.icon_theme_path = *icon_dir;
    spec.icon_name = std::string(platform::kAppId);
  }
  return platform::TrayIcon::create(std::move(spec), [&shell, check = std::move(check)](std::string_view id) {
    on_tray_menu_event(shell, id, check);
  });
}

}  // namespace tovrel::tray
