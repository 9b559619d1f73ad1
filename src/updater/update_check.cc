/*
 * Runs the check and download, either from the background loop or on request, and publishes each
 * step as a status. Each stage edits the shared status under its lock and sends a copy, while
 * `busy` keeps two runs from overlapping. The downloaded archive is put in the shared state for a
 * later installation; nothing is installed here.
 */
#include "updater/update_check.h"

#include "lib/log.h"
#include "lib/version.h"

namespace tovrel::updater {
namespace {

using namespace std::chrono;

constexpr std::string_view kTarget = "tovrel_lib::updater::imp";
constexpr auto kThrottle = seconds(3600);
constexpr auto kFirstWait = seconds(30);
constexpr auto kLoopInterval = seconds(86400);

// Changes the status under its lock and sends the result.
template <class F>
void change(UpdaterState& st, F&& edit) {
  UpdateStatus now;
  {
    std::lock_guard lock(st.current_mu);
    edit(st.current);
    now = st.current;
  }
  // Sent from a copy after the lock is released. The mutex is not recursive, so a receiver that
  // asked for the status on this thread would otherwise block forever.
  emit_update_status(st, now);
}

void settle_without_download(UpdaterState& st) {
  // An update downloaded earlier keeps the state at idle, which together with `ready` shows that
  // it still waits.
  change(st, [](UpdateStatus& s) { s.state = s.ready ? UpdateState::kIdle : UpdateState::kUpToDate; });
}

}  // namespace

UpdateStatus run_update_check(UpdaterState& st) {
  std::unique_lock busy(st.busy, std::try_to_lock);
  if (!busy.owns_lock()) return get_update_status(st);

  const std::optional<std::string> previous_ready = get_update_status(st).ready;
  {
    std::lock_guard lock(st.last_check_mu);
    st.last_check = st.clock->now();
  }
  change(st, [](UpdateStatus& s) {
    s.state = UpdateState::kChecking;
    s.message.reset();
  });

  // A lambda, so that each early return of TOVREL_TRY lands in the one error branch below instead
  // of leaving the function with the state stuck at checking or downloading.
  auto result = [&]() -> Result<void> {
    const Updater updater = TOVREL_TRY(Updater::create(st.config));
    const std::optional<UpdateRecord> found = TOVREL_TRY(updater.check(kVersion));
    if (!found || found->version == previous_ready) {
      settle_without_download(st);  // nothing newer, or already downloaded
      return {};
    }
    change(st, [](UpdateStatus& s) { s.state = UpdateState::kDownloading; });
    auto archive = TOVREL_TRY(updater.download(*found));
    log::info(kTarget, "update {} downloaded", found->version);
    {
      std::lock_guard lock(st.ready_mu);
      // Stored before the status names it, so whoever sees `ready` set by this run finds the
      // archive in place.
      st.ready_update = PendingUpdate{*found, std::move(archive)};
    }
    change(st, [&](UpdateStatus& s) {
      s.ready = found->version;
      s.state = UpdateState::kIdle;
    });
    return {};
  }();
  if (!result) {
    const std::string text = error_text(result.error());
    log::warn(kTarget, "update check failed: {}", text);
    change(st, [&](UpdateStatus& s) {
      // `ready` is left alone, so a failed check does not hide an update that was already
      // downloaded.
      s.state = UpdateState::kError;
      s.message = text;
    });
  }
  busy.unlock();
  return get_update_status(st);
}

UpdateStatus check_update(UpdaterState& st) {
  bool recent = false;
  {
    std::lock_guard lock(st.last_check_mu);
    recent = st.last_check && st.clock->now() - *st.last_check < kThrottle;
  }
  const UpdateStatus status = get_update_status(st);
  // After a successful check at 10:00, a call at 10:40 gets the stored status; after a failed one
  // it checks again at once.
  if (recent && status.state != UpdateState::kError) return status;
  return run_update_check(st);
}

void update_check_loop(std::shared_ptr<UpdaterState> st, std::stop_token stop) {
  if (!st->clock->sleep_for(stop, kFirstWait)) return;
  do {
    (void)run_update_check(*st);
  } while (st->clock->sleep_for(stop, kLoopInterval));
}

}  // namespace tovrel::updater
