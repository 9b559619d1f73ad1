#include "commands/allow_images.h"

#include "db/settings.h"
#include "lib/text.h"

namespace tovrel::commands {

Result<nlohmann::json> allow_images(db::DbHandle& db, std::string_view email) {
  // One hold for the read-modify-write, so two calls cannot lose each other's address.
  auto guard = db::lock_db(db);
  auto senders = db::load_img_allow(guard.conn());
  senders.insert(to_lower(email));
  const nlohmann::json list = senders;
  TOVREL_TRY(
      db::set_setting(guard.conn(), "img_allow", list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
  return nullptr;
}

}  // namespace tovrel::commands
