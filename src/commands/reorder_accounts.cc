#include "commands/reorder_accounts.h"

namespace tovrel::commands {

Result<void> reorder_accounts(AppState& state, const std::vector<std::int64_t>& ids) {
  auto guard = db::lock_db(*state.db);
  auto st = TOVREL_TRY(guard->cached("UPDATE accounts SET sort=?2 WHERE id=?1"));
  for (std::size_t i = 0; i < ids.size(); ++i) {
    TOVREL_TRY(st->bind(1, ids[i]).bind(2, static_cast<std::int64_t>(i)).run());
  }
  return {};
}

}  // namespace tovrel::commands
