#include "app/setup.h"

#include <system_error>
#include <vector>

#include "actions/snooze_timer.h"
#include "app/build_settings.h"
#include "app/desktop_services.h"
#include "app/dispatch.h"
#include "app/store_setup.h"
#include "db/accounts.h"
#include "drafts/server_draft_import.h"
#include "engine/compaction.h"
#include "engine/engine_task.h"
#include "engine/registry.h"
#include "lib/clock.h"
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

namespace {

// Starts the engines and the background tasks of a state just opened, and keeps it.
void adopt_state(ShellState& shell_state, std::shared_ptr<AppState> fresh, const std::filesystem::path& dir) {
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

// The setup's end on the main thread, once the state is in: events reach the interface, the
// desktop services start, and the page's calls that waited run.
void go_live(platform::Shell& shell, ShellState& shell_state) {
  // A reused state keeps its first handle.
  shell_state.app->app.set(shell.app_handle());
  app::start_desktop_services(shell, shell_state);
  release_waiting_calls(shell_state);
}

// What is done before the store is opened, on whichever thread opens it: a start that has
// logged its first line has done these too.
void prepare_desktop() {
  app::register_desktop_identity();
  // An autostart entry left by a moved or reinstalled program is pointed at this one.
  platform::repair_autostart();
}

}  // namespace

Result<void> setup_step(platform::Shell& shell, ShellState& shell_state) {
  const auto dir = TOVREL_TRY(platform::data_dir());

  if (shell_state.app != nullptr) {
    if (shell.has_main_window()) {
      shell.restore_main_window(platform::kAllPlacement);
      shell.show_main_window();
    }
    prepare_desktop();
    go_live(shell, shell_state);
    return {};
  }

  // The store is opened on a thread of its own while the window comes up and the web view
  // loads the page, which needs the main loop; the page's calls wait until the state is in.
  shell_state.waiting = std::make_shared<WaitingCalls>();
  auto open = [&shell, &shell_state, dir, handle = shell.app_handle()] {
    auto opened = std::make_shared<Result<std::shared_ptr<AppState>>>(fail("the store was not opened"));
    try {
      prepare_desktop();
      *opened = open_app_state(dir);
    } catch (const std::exception& e) {
      log::error(log::kLib, "opening the store failed: {}", e.what());
      *opened = fail(fmt::format("could not open the store: {}", e.what()));
    }
    const std::shared_ptr<AppState> state = *opened ? **opened : nullptr;
    handle->run_on_main([&shell, &shell_state, dir, opened] {
      if (!*opened) {
        release_waiting_calls(shell_state, &opened->error());
        shell.fail_setup(opened->error());
        return;
      }
      adopt_state(shell_state, **opened, dir);
      go_live(shell, shell_state);
    });
    // The page's first list call, the first page of the inbox, finds its answer here.
    try {
      if (state) state->list_ahead.compute(*state->db_reader, {"inbox", std::nullopt, "", 100}, unix_time_now());
    } catch (const std::exception& e) {
      log::error(log::kLib, "the inbox could not be read ahead: {}", e.what());
    }
  };
  try {
    shell_state.opening = std::jthread(open);
  } catch (const std::system_error& e) {
    log::warn(log::kLib, "the store is opened on the main thread: no thread for it ({})", e.what());
    open();
  }

  // The window is on screen while the store is opened.
  if (shell.has_main_window()) {
    shell.restore_main_window(platform::kAllPlacement);
    shell.show_main_window();
  }
  return {};
}

}  // namespace tovrel
