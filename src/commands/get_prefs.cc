/*
 * Loads the stored preferences as a JSON value through the reader connection.
 */
#include "commands/get_prefs.h"

#include "db/settings.h"

namespace tovrel::commands {

nlohmann::json get_prefs(db::DbHandle& reader) {
  auto guard = db::lock_db_reader(reader);
  return db::load_prefs(guard.conn());
}

}  // namespace tovrel::commands
