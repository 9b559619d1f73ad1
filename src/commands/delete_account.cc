#include "commands/delete_account.h"

#include "db/accounts.h"
#include "platform/secrets.h"

namespace tovrel::commands {

Result<void> delete_account(db::DbHandle& db, engine::Registry& engines, const platform::AppSlot& app,
                            std::int64_t id) {
  engines.stop(id);
  {
    auto guard = db::lock_db(db);
    TOVREL_TRY(db::in_transaction(guard.conn(), db::Transaction::Mode::kImmediate,
                                  [&] { return db::delete_account_rows(guard.conn(), id); }));
  }
  const std::string user = platform::account_user(id);
  platform::delete_secret_entry(platform::kService, user);
  platform::delete_secret_entry(platform::kOldService, user);
  platform::emit_mail_changed(app);
  return {};
}

}  // namespace tovrel::commands
