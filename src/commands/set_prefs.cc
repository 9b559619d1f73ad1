#include "commands/set_prefs.h"

#include "db/settings.h"

namespace tovrel::commands {

Result<nlohmann::json> set_prefs(db::DbHandle& db, const nlohmann::json& prefs) {
  // Invalid UTF-8 in a text becomes U+FFFD rather than failing the dump.
  const std::string text = prefs.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  auto guard = db::lock_db(db);
  TOVREL_TRY(db::set_setting(guard.conn(), "prefs", text));
  return nullptr;
}

}  // namespace tovrel::commands
