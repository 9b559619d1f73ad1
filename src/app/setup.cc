#include "app/setup.h"

#include <vector>

#include "actions/snooze_timer.h"
#include "app/build_settings.h"
#include "app/desktop_services.h"
#include "app/store_setup.h"
#include "db/accounts.h"
#include "drafts/server_draft_import.h"
#include "engine/compaction.h"
#include "engine/engine_task.h"
#include "engine/registry.h"
#include "lib/log.h"
#include "lib/tasks.h"
#include "notify/mail_notification.h"
#include "platform/autostart.h"
#include "platform/paths.h"
#include "platform/window_state.h"
#include "send/delivery_journal.h"
#include "send/outbox_sender.h"

namespace tovrel {
void start_stored_engines(const std::shared_ptr<AppState>& state) {
  std::vector<std::int64_t> ids;
  {
    auto guard = db::lock_db(*state->db);
    auto accounts = db::list_accounts(guard.conn());
    if (!accounts) {
      log::warn(log::kLib, "no engine started: {}", error_text(accounts.error()));
      return;
    }
    for (const auto& a : *accounts) ids.push_back(a.id);
  }
  for (std::int64_t id : ids) state->engines.start(id);
}

void install_engine_task(AppState& state) {
  auto env = engine_env_of(state);
  env->show_notification = [app = &state.app](const engine::MailNotification& n) {
    notify::show_mail_notification(app->get(), n.title, n.body, n.conv);
  };
  env->sent_mail_stored = [stale = &state.contacts_stale] { stale->store(true); };
  if (auto dir = platform::data_dir()) {
    env->import_server_draft = [files = *dir / "draft-files"](db::Connection& conn, const db::Account& account,
                                                              std::string_view raw, std::int64_t local_id,
                                                              const std::string& mid, std::uint32_t uid) {
      return drafts::store_server_draft(conn, account.id, raw, files, local_id, mid, uid);
    };
  }
  state.engines.set_task(engine::real_engine_task(std::move(env)));
}

Result<void> setup_step(platform::Shell& shell, ShellState& shell_state) {
  // The window is on screen before the store is opened.
  if (shell.has_main_window()) {
    shell.restore_main_window(platform::kAllPlacement);
    shell.show_main_window();
  }

  const auto dir = TOVREL_TRY(platform::data_dir());

  if (shell_state.app == nullptr) {
    auto fresh = TOVREL_TRY(open_app_state(dir));
    install_engine_task(*fresh);
    start_stored_engines(fresh);
    spawn_task("outbox sender", [st = fresh, journal = dir / send::kDeliveryJournalName](std::stop_token stop) {
      send::outbox_sender_loop({.db = st->db,
                                .engines = &st->engines,
                                .app = &st->app,
                                .graph_origin = std::string(app::build::kGraphEndpoint),
                                .contacts_changed = [stale = &st->contacts_stale] { stale->store(true); },
                                .delivery_journal = journal},
                               *st->outbox_wake, stop);
    });
    spawn_task("body compaction", [db = fresh->db](std::stop_token stop) { engine::compaction_task(db, stop); });
    spawn_task("snooze wake-up",
               [st = fresh](std::stop_token stop) { actions::snooze_timer_task(st->db, st->engines, st->app, stop); });
    shell_state.app = std::move(fresh);
  }
  const std::shared_ptr<AppState>& state = shell_state.app;

  app::register_desktop_identity();
  // An autostart entry left by a moved or reinstalled program is pointed at this one.
  platform::repair_autostart();

  // From here on events reach the interface; a reused state keeps its first handle.
  state->app.set(shell.app_handle());
  app::start_desktop_services(shell, shell_state);
  return {};
}

}  // namespace tovrel
