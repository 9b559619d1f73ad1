#include "tray/refresh.h"

#include <vector>

#include "engine/registry.h"

namespace tovrel::tray {

void refresh_all_accounts(AppState& state) {
  std::vector<std::int64_t> ids;
  {
    std::lock_guard lock(state.engines_mu);
    for (const auto& [id, handle] : state.engines) ids.push_back(id);
  }
  for (std::int64_t id : ids) engine::wake_engine(state, id, /*full=*/true);
  state.outbox_wake->notify();
}

}  // namespace tovrel::tray
