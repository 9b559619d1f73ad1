/*
 * Holds the store's write lock across all the position updates and passes their result on.
 */
#include "commands/reorder_accounts.h"

#include "db/accounts.h"

namespace tovrel::commands {

Result<void> reorder_accounts(db::DbHandle& db, const std::vector<std::int64_t>& ids) {
  auto guard = db::lock_db(db);
  return db::save_account_order(guard.conn(), ids);
}

}  // namespace tovrel::commands
