#include "app/entry.h"

#include "app/store_setup.h"

#include <openssl/ssl.h>

#include <cstdio>
#include <limits>

#include "app/assets.h"
#include "app/automation_endpoints.h"
#include "app/context.h"
#include "app/dialog_answers.h"
#include "app/dispatch.h"
#include "app/setup.h"
#include "app/window_events.h"
#include "db/accounts.h"
#include "db/connection.h"
#include "lib/app_icon.h"
#include "lib/log.h"
#include "lib/tasks.h"
#include "lib/worker_pool.h"
#include "platform/paths.h"
#include "platform/restart.h"
#include "platform/secrets.h"
#include "platform/shell.h"

namespace tovrel {
namespace {

constexpr std::int64_t kForgetMargin = 50;

bool has_argument(std::span<const char* const> args, std::string_view wanted) {
  for (const char* a : args) {
    if (a != nullptr && std::string_view(a) == wanted) return true;
  }
  return false;
}

// The main window's page: the embedded interface, the command dispatcher, and storage for
// the page's local data beside ours.
platform::WebViewConfig page_config(const ShellState& state, const AppContext& ctx, bool automation) {
  platform::WebViewConfig config;
  config.serve = [](std::string_view path) -> std::optional<platform::PageFile> {
    auto asset = assets::serve(path);
    if (!asset) return std::nullopt;
    return platform::PageFile{std::move(asset->body), std::move(asset->content_type), std::move(asset->csp)};
  };
  config.commands = [&state](const std::string& command, std::string_view args,
                             std::shared_ptr<platform::CommandReply> reply) {
    return invoke_dispatch(state, command, args, std::move(reply));
  };
  config.version = ctx.version;
  if (auto dir = platform::data_dir()) config.data_dir = *dir / "webview";
  if (auto dir = platform::local_dir()) config.cache_dir = *dir / "webview";
  config.automation = automation;
  return config;
}

// Removes every account secret and ends: no logger, no window, no GTK, so it also works
// from a console without a display.
int run_forget_mode() {
  auto dir = platform::data_dir();
  platform::forget_secrets(dir ? forget_upper_bound(*dir / "mail.db") : kForgetMargin);
  return 0;
}

}  // namespace

bool wants_forget_secrets(std::span<const char* const> args) { return has_argument(args, "--forget-secrets"); }

std::int64_t forget_upper_bound(const std::filesystem::path& db_path) {
  auto conn = db::Connection::open(db_path, db::Connection::OpenMode::kReadOnly);
  if (!conn) return kForgetMargin;
  auto found = db::highest_account_id(*conn);
  if (!found) return kForgetMargin;
  const std::int64_t highest = *found;
  if (highest < 1 || highest > std::numeric_limits<std::int64_t>::max() - kForgetMargin) return kForgetMargin;
  return highest + kForgetMargin;
}

int run_entry(int argc, char** argv) {
  const std::span<const char* const> args(argv, static_cast<std::size_t>(argc));
  if (wants_forget_secrets(args)) return run_forget_mode();

  log::install_logger();
  OPENSSL_init_ssl(0, nullptr);

  auto ctx = build_context_on_thread();
  if (!ctx) {
    std::fprintf(stderr, "%s\n", error_text(ctx.error()).c_str());
    return 101;
  }

  // Before the web view or the store writes anything into them.
  make_program_folders_private();

  platform::Shell shell(ctx->identifier, ctx->product_name);
  ShellState state;  // outlives the event loop and every hook below
  // Nothing but the scan above reads the command line; --autostart only marks a start by
  // the desktop's autostart entry.
  const bool automation = has_argument(args, "--automation");
  app::use_dialog_answers_from_environment(automation);
  app::use_test_endpoints_from_environment(automation);
  std::vector<std::span<const unsigned char>> icon;
  for (const auto& image : app_icon_images()) icon.push_back(image.png);
  const int code =
      shell.run(1, argv,
                {.setup = [&state](platform::Shell& s) { return setup_step(s, state); },
                 .close_requested = [&state](platform::Shell& s) { return on_main_close_requested(s, state); },
                 .page = page_config(state, *ctx, automation),
                 .icon = std::move(icon)});
  if (state.opening.joinable()) state.opening.join();
  stop_workers();
  if (state.app) state.app->engines.stop_all();
  stop_all_tasks();
  platform::restart_if_requested(argv);
  return code;
}

}  // namespace tovrel
