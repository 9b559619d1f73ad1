/*
 * Decides in steps, and the stored preference is read only when a tray host and a store are both
 * there.
 */
#include "tray/close_to_tray.h"

#include "db/settings.h"
#include "lib/log.h"

namespace tovrel::tray {

CloseAction close_action(db::DbHandle* reader, bool tray_host_present) {
  if (!tray_host_present) {
    log::info(log::kLib, "no tray shows Tovrel's icon: closing the window quits");
    return CloseAction::kClose;
  }
  if (reader == nullptr) return CloseAction::kHide;
  nlohmann::json prefs;
  {
    // The guard's scope ends with the load, so the reader is not held while the preference is
    // judged.
    auto guard = db::lock_db_reader(*reader);
    prefs = db::load_stored_prefs(guard.conn());
  }
  return db::pref_switched_off(prefs, "tray") ? CloseAction::kClose : CloseAction::kHide;
}

}  // namespace tovrel::tray
