#include "commands/get_status.h"

#include <algorithm>
#include <vector>

#include "engine/status.h"

namespace tovrel::commands {
namespace {

std::int64_t count_or_zero(db::Connection& conn, std::string_view sql) {
  auto st = conn.cached(sql);
  if (!st) return 0;
  auto row = (*st)->step();
  return row && *row ? (*st)->column_int(0) : 0;
}

}  // namespace

nlohmann::ordered_json get_status(AppState& state) {
  auto guard = db::lock_db_reader(*state.db_reader);
  std::vector<engine::SyncStatus> all;
  {
    std::lock_guard lock(state.statuses_mu);
    for (const auto& [id, s] : state.statuses) all.push_back(s);
  }
  std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.acc < b.acc; });
  auto accounts = nlohmann::ordered_json::array();
  for (const auto& s : all) accounts.push_back(engine::sync_status_to_json(s));
  return nlohmann::ordered_json{
      {"accounts", std::move(accounts)},
      {"pendingOps", count_or_zero(guard.conn(), "SELECT COUNT(*) FROM ops WHERE done=0")},
      {"outbox", count_or_zero(guard.conn(), "SELECT COUNT(*) FROM outbox")},
  };
}

}  // namespace tovrel::commands
