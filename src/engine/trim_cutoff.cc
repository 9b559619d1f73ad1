/*
 * Copies the preferences out under the lock and works out the cutoff after releasing it, from the
 * current time.
 */
#include "engine/trim_cutoff.h"

#include "db/maintenance.h"
#include "db/settings.h"
#include "lib/clock.h"

namespace tovrel::engine {

std::optional<std::int64_t> trim_cutoff(db::DbHandle& db) {
  nlohmann::json prefs;
  {
    auto guard = db::lock_db(db);
    prefs = db::load_stored_prefs(guard.conn());
  }
  return db::cutoff_for_prefs(prefs, unix_time_now());
}

}  // namespace tovrel::engine
