/*
 * Runs the install as a chain in which a failed step returns before the restart.
 */
#include "updater/install.h"

namespace tovrel::updater {

Result<void> install_update(UpdaterState& st) {
  std::optional<PendingUpdate> pending;
  {
    // The swap empties the shared slot under the lock, so a second call finds no update.
    std::lock_guard lock(st.ready_mu);
    pending.swap(st.ready_update);
  }
  if (!pending) return fail("No update is ready.");
  if (st.shell.save_placement) st.shell.save_placement();
  const Updater updater = TOVREL_TRY(Updater::create(st.config));
  TOVREL_TRY(updater.install(pending->record, pending->archive));
  if (st.shell.restart) st.shell.restart(st.config.target);
  return {};
}

}  // namespace tovrel::updater
