/*
 * Moves messages between drafts and the outbox and reports on a waiting one. Sending and taking
 * back are mirror images: each removes the record on one side and inserts it on the other inside a
 * single immediate transaction, so an error part way leaves both sides as they were. Sending and
 * rescheduling wake the sender afterwards, once the write lock is released.
 */
#include "commands/outbox_commands.h"

#include <algorithm>

#include "db/accounts.h"
#include "db/outbox.h"
#include "drafts/draft_store.h"
#include "drafts/outbox.h"
#include "drafts/outgoing_message.h"
#include "lib/clock.h"

namespace tovrel::commands {

Result<std::int64_t> send_message(db::DbHandle& db, WakeSignal& outbox_wake, const drafts::Draft& draft,
                                  std::int64_t delay) {
  std::int64_t id = 0;
  {
    auto guard = db::lock_db(db);
    db::Connection& conn = guard.conn();
    id = TOVREL_TRY(db::in_transaction(conn, db::Transaction::Mode::kImmediate, [&]() -> Result<std::int64_t> {
      auto account = TOVREL_TRY(db::load_account(conn, draft.acc));
      if (!account) return fail("Choose an account to send from");
      // Only a check: the sender assembles the message anew for every attempt.
      TOVREL_TRY(drafts::build_outgoing_message(*account, draft, std::nullopt, std::nullopt));
      // Only a positive id refers to a stored draft; an unsaved one has nothing to remove.
      if (draft.id > 0) TOVREL_TRY(drafts::remove_draft(conn, draft.id));
      drafts::Draft copy = drafts::clone_draft(draft);
      // The stored draft is removed above, so the outbox copy must not keep pointing at its id.
      copy.id = 0;
      // At time 1000 a delay of 10 gives 1010, and a delay of -5 counts as 0 and gives 1000.
      const std::int64_t send_at = unix_time_now() + std::max<std::int64_t>(delay, 0);
      return db::insert_outbox(conn, copy.acc, drafts::write_draft_json(copy), send_at);
    }));
  }
  // Outside the block on purpose: the row is committed and the lock free when the sender wakes.
  outbox_wake.notify();
  return id;
}

Result<std::optional<drafts::Draft>> cancel_send(db::DbHandle& db, std::int64_t id) {
  auto guard = db::lock_db(db);
  db::Connection& conn = guard.conn();
  return db::in_transaction(conn, db::Transaction::Mode::kImmediate, [&]() -> Result<std::optional<drafts::Draft>> {
    auto text = TOVREL_TRY(db::unclaimed_outbox_draft(conn, id));
    if (!text) return std::nullopt;
    auto draft = drafts::parse_draft_json(*text);
    if (!draft) return std::nullopt;  // the row stays: nothing of it would come back
    TOVREL_TRY(db::delete_outbox(conn, id));
    // Cleared before storing so that the draft goes in as a new one; the id that comes back is the
    // one answered.
    draft->id = 0;
    draft->id = TOVREL_TRY(drafts::store_draft(conn, *draft));
    return std::optional(std::move(*draft));
  });
}

Result<void> send_now(db::DbHandle& db, WakeSignal& outbox_wake, std::int64_t id) {
  {
    auto guard = db::lock_db(db);
    TOVREL_TRY(db::reschedule_unclaimed_outbox(guard.conn(), id, unix_time_now()));
  }
  outbox_wake.notify();
  return {};
}

Result<nlohmann::ordered_json> get_outbox(db::DbHandle& reader, std::int64_t id) {
  std::vector<drafts::OutboxEntry> entries;
  {
    auto guard = db::lock_db_reader(reader);
    // The entries are copied out under the guard, and the search and the JSON conversion run after
    // it is released.
    entries = TOVREL_TRY(drafts::load_outbox(guard.conn()));
  }
  for (const auto& e : entries) {
    if (e.id != id) continue;
    auto draft = nlohmann::ordered_json::parse(drafts::write_draft_json(e.draft), nullptr, false);
    if (draft.is_discarded()) return fail("the draft could not be written");
    return nlohmann::ordered_json{
        {"draft", std::move(draft)}, {"sendAt", e.send_at}, {"attempts", e.attempts}, {"lastError", e.last_error}};
  }
  // No entry has this id: a success holding JSON null, not an error.
  return nullptr;
}

}  // namespace tovrel::commands
