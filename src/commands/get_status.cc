/*
 * Joins the registry's engine statuses with two database counts into one JSON object.
 */
#include "commands/get_status.h"

#include "db/ops.h"
#include "db/outbox.h"

namespace tovrel::commands {

nlohmann::ordered_json get_status(db::DbHandle& reader, const engine::Registry& engines) {
  auto accounts = nlohmann::ordered_json::array();
  for (const auto& s : engines.statuses()) accounts.push_back(engine::sync_status_to_json(s));
  // Taken only after the statuses are collected, so the reader connection is not held during that
  // loop.
  auto guard = db::lock_db_reader(reader);
  return nlohmann::ordered_json{
      {"accounts", std::move(accounts)},
      {"pendingOps", db::count_pending_ops(guard.conn()).value_or(0)},
      {"outbox", db::count_outbox(guard.conn()).value_or(0)},
  };
}

}  // namespace tovrel::commands
