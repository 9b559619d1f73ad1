#include "commands/get_status.h"

#include <algorithm>
#include <vector>

#include "engine/status.h"

namespace tovrel::commands {

nlohmann::ordered_json get_status(AppState& state) {
  std::vector<engine::SyncStatus> all;
  {
    std::lock_guard lock(state.statuses_mu);
    for (const auto& [id, s] : state.statuses) all.push_back(s);
  }
  std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.acc < b.acc; });
  auto out = nlohmann::ordered_json::array();
  for (const auto& s : all) out.push_back(engine::sync_status_to_json(s));
  return out;
}

}  // namespace tovrel::commands
