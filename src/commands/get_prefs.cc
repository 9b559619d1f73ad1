#include "commands/get_prefs.h"

#include "db/settings.h"

namespace tovrel::commands {

nlohmann::json get_prefs(AppState& state) {
  auto guard = db::lock_db_reader(*state.db_reader);
  return db::load_prefs(guard.conn());
}

}  // namespace tovrel::commands
