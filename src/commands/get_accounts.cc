#include "commands/get_accounts.h"

#include "db/account_json.h"

namespace tovrel::commands {

Result<nlohmann::ordered_json> get_accounts(db::DbHandle& reader) {
  auto guard = db::lock_db_reader(reader);
  auto out = nlohmann::ordered_json::array();
  for (const auto& a : TOVREL_TRY(db::list_accounts(guard.conn()))) out.push_back(db::account_to_json(a));
  return out;
}

}  // namespace tovrel::commands
