/*
 * Ends due snoozes in passes that snooze_timer_task repeats. A pass first changes the database
 * through wake_due, in one transaction under the lock, and only then tells the engines and the
 * app, so they hear nothing of a pass that was rolled back. A failed pass is logged and counts as
 * 0, and the loop carries on.
 */
#include "actions/snooze_timer.h"

#include <fmt/format.h>

#include "actions/act.h"
#include "db/accounts.h"
#include "db/action_rows.h"
#include "lib/log.h"

namespace tovrel::actions {
namespace {

constexpr std::chrono::seconds kPassGap{20};

// Answers one account per due conversation, repeats kept: conversations in accounts 1, 1 and 2
// give {1, 1, 2}, so snooze_pass answers 3 and wakes account 1 twice.
Result<std::vector<std::int64_t>> wake_due(db::Connection& conn, std::int64_t now) {
  return db::in_transaction(conn, db::Transaction::Mode::kImmediate, [&]() -> Result<std::vector<std::int64_t>> {
    const auto due = TOVREL_TRY(db::load_due_snoozes(conn, now));
    std::vector<std::int64_t> accounts;
    for (const db::DueSnooze& d : due) {
      TOVREL_TRY(db::wake_snooze(conn, d.account, d.thread, now));
      accounts.push_back(d.account);
    }
    for (const db::DueSnooze& d : due) {
      // A conversation left behind by a deleted account only loses its snooze.
      if (!TOVREL_TRY(db::load_account(conn, d.account))) continue;
      TOVREL_TRY(in_context(mark_thread_unread(conn, d.account, d.thread, fmt::format("snooze-{}", now)),
                            [&] { return fmt::format("marking conversation {}:{} unread", d.account, d.thread); }));
    }
    return accounts;
  });
}

}  // namespace

std::size_t snooze_pass(db::DbHandle& db, engine::Registry& engines, const platform::AppSlot& app, std::int64_t now) {
  Result<std::vector<std::int64_t>> woken;
  {
    // The guard ends with this block, so the engines are not woken while the lock is held.
    auto guard = db::lock_db(db);
    woken = wake_due(guard.conn(), now);
  }
  if (!woken) {
    log::warn("snooze", "Snooze wake-up pass failed: {}", error_text(woken.error()));
    return 0;
  }
  if (woken->empty()) return 0;
  for (std::int64_t account : *woken) engines.wake(account, false);
  platform::emit_mail_changed(app);
  return woken->size();
}

void snooze_timer_task(std::shared_ptr<db::DbHandle> db, engine::Registry& engines, const platform::AppSlot& app,
                       std::stop_token stop, std::shared_ptr<TaskClock> clock) {
  while (!stop.stop_requested()) {
    const auto wall = clock->wall_now().time_since_epoch();
    snooze_pass(*db, engines, app, std::chrono::duration_cast<std::chrono::seconds>(wall).count());
    if (!clock->sleep_for(stop, kPassGap)) return;
  }
}

}  // namespace tovrel::actions
