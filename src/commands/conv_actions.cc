#include "commands/conv_actions.h"

#include "actions/label.h"
#include "actions/trash.h"
#include "actions/undo.h"

namespace tovrel::commands {
namespace {

void wake_all_of(engine::Registry& engines, const std::vector<std::int64_t>& accounts) {
  for (std::int64_t account : accounts) engines.wake(account, false);
}

// Runs `body` in one transaction under the write lock; the lock is gone when this returns.
template <class F>
auto in_write(db::DbHandle& db, F&& body) -> decltype(body(std::declval<db::Connection&>())) {
  auto guard = db::lock_db(db);
  db::Connection& conn = guard.conn();
  return db::in_transaction(conn, db::Transaction::Mode::kDeferred, [&] { return body(conn); });
}

}  // namespace

Result<std::string> act(db::DbHandle& db, engine::Registry& engines, const actions::ActRequest& request) {
  auto outcome = TOVREL_TRY(in_write(db, [&](db::Connection& conn) { return actions::act(conn, request); }));
  wake_all_of(engines, outcome.accounts);
  return outcome.batch;
}

Result<void> undo(db::DbHandle& db, engine::Registry& engines, std::string_view batch) {
  wake_all_of(engines,
              TOVREL_TRY(in_write(db, [&](db::Connection& conn) { return actions::undo_batch(conn, batch); })));
  return {};
}

Result<void> empty_trash(db::DbHandle& db, engine::Registry& engines, std::optional<std::int64_t> acc) {
  wake_all_of(engines, TOVREL_TRY(in_write(db, [&](db::Connection& conn) { return actions::empty_trash(conn, acc); })));
  return {};
}

Result<std::string> create_label(db::DbHandle& db, engine::Registry& engines, std::int64_t account,
                                 std::string_view name) {
  const std::string cleaned = TOVREL_TRY(actions::clean_label_name(name));
  // The mailbox row and its create op are written together or not at all.
  auto outcome =
      TOVREL_TRY(in_write(db, [&](db::Connection& conn) { return actions::create_label(conn, account, cleaned); }));
  if (outcome.created) engines.wake(account, false);
  return outcome.name;
}

}  // namespace tovrel::commands
