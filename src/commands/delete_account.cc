#include "commands/delete_account.h"

#include "engine/registry.h"
#include "platform/secrets.h"

namespace tovrel::commands {

Result<void> delete_account(AppState& state, std::int64_t id) {
  engine::stop_engine(state, id);
  {
    auto guard = db::lock_db(*state.db);
    TOVREL_TRY(db::in_transaction(guard.conn(), db::Transaction::Mode::kImmediate, [&]() -> Result<void> {
      // The account row goes first, so deleting its messages does no summary work.
      for (const char* sql : {
               "DELETE FROM accounts WHERE id=?1",
               "DELETE FROM msg_fts WHERE rowid IN (SELECT id FROM messages WHERE account_id=?1)",
               "DELETE FROM messages WHERE account_id=?1",
               "DELETE FROM thread_sum WHERE account_id=?1",
               "DELETE FROM msg_refs WHERE account_id=?1",
               "DELETE FROM folders WHERE account_id=?1",
               "DELETE FROM thread_state WHERE account_id=?1",
               "DELETE FROM ops WHERE account_id=?1",
               "DELETE FROM outbox WHERE account_id=?1",
               "DELETE FROM drafts WHERE account_id=?1",
               "DELETE FROM mailboxes WHERE account_id=?1",
           }) {
        auto st = TOVREL_TRY(guard->cached(sql));
        TOVREL_TRY(st->bind(1, id).run());
      }
      return {};
    }));
  }
  const std::string user = platform::account_user(id);
  platform::delete_secret_entry(platform::kService, user);
  platform::delete_secret_entry(platform::kOldService, user);
  emit_mail_changed(state);
  return {};
}

}  // namespace tovrel::commands
