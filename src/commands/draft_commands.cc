#include "commands/draft_commands.h"

#include "drafts/draft_store.h"

namespace tovrel::commands {

Result<std::int64_t> save_draft(db::DbHandle& db, engine::Registry& engines, const drafts::Draft& draft) {
  std::int64_t id = 0;
  {
    auto guard = db::lock_db(db);
    id = TOVREL_TRY(drafts::save_draft_for_upload(guard.conn(), draft));
  }
  engines.wake(draft.acc, false);
  return id;
}

Result<std::optional<drafts::Draft>> get_draft(db::DbHandle& reader, std::int64_t id) {
  auto guard = db::lock_db_reader(reader);
  return drafts::load_draft(guard.conn(), id);
}

Result<void> delete_draft(db::DbHandle& db, std::int64_t id) {
  auto guard = db::lock_db(db);
  return drafts::remove_draft(guard.conn(), id);
}

}  // namespace tovrel::commands
