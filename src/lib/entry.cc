#include "lib/entry.h"

#include <openssl/ssl.h>

#include <cstdio>
#include <limits>

#include "db/connection.h"
#include "engine/registry.h"
#include "lib/context.h"
#include "lib/log.h"
#include "lib/setup.h"
#include "lib/tasks.h"
#include "lib/window_events.h"
#include "platform/paths.h"
#include "platform/secrets.h"
#include "platform/shell.h"

namespace tovrel {
namespace {

constexpr std::int64_t kForgetMargin = 50;

// Removes every account secret and ends: no logger, no window, no GTK, so it also works
// from a console without a display.
int run_forget_mode() {
  auto dir = platform::data_dir();
  platform::forget_secrets(dir ? forget_upper_bound(*dir / "mail.db") : kForgetMargin);
  return 0;
}

}  // namespace

bool wants_forget_secrets(std::span<const char* const> args) {
  for (const char* a : args) {
    if (a != nullptr && std::string_view(a) == "--forget-secrets") return true;
  }
  return false;
}

std::int64_t forget_upper_bound(const std::filesystem::path& db_path) {
  auto conn = db::Connection::open(db_path, db::Connection::OpenMode::kReadOnly);
  if (!conn) return kForgetMargin;
  auto st = conn->prepare("SELECT COALESCE(MAX(id), 0) FROM accounts");
  if (!st) return kForgetMargin;
  auto row = st->step();
  if (!row || !*row) return kForgetMargin;
  const std::int64_t highest = st->column_int(0);
  if (highest < 1 || highest > std::numeric_limits<std::int64_t>::max() - kForgetMargin)
    return kForgetMargin;
  return highest + kForgetMargin;
}

int run_entry(int argc, char** argv) {
  if (wants_forget_secrets(std::span<const char* const>(argv, static_cast<std::size_t>(argc))))
    return run_forget_mode();

  log::install_logger();
  OPENSSL_init_ssl(0, nullptr);

  auto ctx = build_context_on_thread();
  if (!ctx) {
    std::fprintf(stderr, "%s\n", error_text(ctx.error()).c_str());
    return 101;
  }

  platform::Shell shell(ctx->identifier, ctx->product_name);
  // Nothing but the scan above reads the command line; --autostart only marks a start by
  // the desktop's autostart entry.
  const int code = shell.run(1, argv, {.setup = setup_step, .close_requested = on_main_close_requested});
  if (auto state = process_state()) engine::stop_all_engines(*state);
  stop_all_tasks();
  return code;
}

}  // namespace tovrel
