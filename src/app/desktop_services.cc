/*
 * Assembles the updater, the background loops and the tray from the shell and the shared state.
 * The updater state is built first and shared between the shell state, where the update commands
 * find it, and the check loop. The loops run as tasks that receive a stop token. The tray comes
 * last because its failure ends the function early, with the other services already running.
 */
#include "app/desktop_services.h"

#include "app/automation_endpoints.h"
#include "app/build_settings.h"
#include "lib/embedded_files.h"
#include "lib/log.h"
#include "lib/task_clock.h"
#include "lib/tasks.h"
#include "notify/mail_notification.h"
#include "platform/paths.h"
#include "platform/restart.h"
#include "tray/refresh.h"
#include "tray/tray.h"
#include "updater/update_check.h"
#include "usage/usage_ping.h"

namespace tovrel::app {
namespace {

std::shared_ptr<updater::UpdaterState> make_updater(platform::Shell& shell) {
  const auto test_source = test_update_source();
  // Address and key come from the same source, so a test manifest is paired with the test key and
  // not with the built-in one.
  updater::UpdateConfig config{
      .manifest_url = test_source ? test_source->manifest_url : std::string(build::kUpdateManifestUrl),
      .public_key = test_source ? test_source->public_key : std::string(build::kUpdatePublicKey),
      .target = platform::executable_path()};
  // Both hooks hold the shell by reference, so it must outlive every holder of the updater state.
  updater::ShellHooks hooks{.save_placement = [&shell] { shell.save_main_window(); },
                            .restart =
                                [&shell](const std::filesystem::path& program) {
                                  // The request is recorded before the quit, because run_entry
                                  // acts on it only after the event loop has ended.
                                  platform::request_restart(program);
                                  shell.quit(0);
                                }};
  return std::make_shared<updater::UpdaterState>(std::move(config), shell.app_handle(), system_task_clock(),
                                                 std::move(hooks));
}

}  // namespace

void register_desktop_identity() {
  auto dir = platform::data_dir();
  if (!dir) return;  // without a data folder there is no applications folder either
  notify::register_notification_identity(*dir, dir->parent_path() / "applications", embedded::kAppIcon256);
}

void start_desktop_services(platform::Shell& shell, ShellState& shell_state) {
  const std::shared_ptr<AppState>& state = shell_state.app;
  auto updates = make_updater(shell);
  if (shell_state.updater == nullptr) shell_state.updater = updates;
  if (updater::updates_configured(updates->config)) {
    spawn_task("update check", [updates](std::stop_token stop) { updater::update_check_loop(updates, stop); });
  }
  spawn_task("usage ping", [db = state->db](std::stop_token stop) {
    usage::usage_ping_loop(db, std::string(build::kUsageEndpoint), system_task_clock(), stop);
  });

  // Without a tray the program runs on; closing the window then quits it.
  auto dir = platform::data_dir();
  // The refresh callback copies the shared_ptr and so keeps the state alive by itself.
  auto tray = tray::build_tray(shell, dir ? std::optional(*dir / "icons") : std::nullopt,
                               [state] { tray::refresh_all_accounts(state->engines, *state->outbox_wake); });
  if (!tray) {
    log::warn(log::kLib, "could not build the tray icon: {}", error_text(tray.error()));
    return;
  }
  if (shell_state.tray == nullptr) shell_state.tray = std::move(*tray);
}

}  // namespace tovrel::app
