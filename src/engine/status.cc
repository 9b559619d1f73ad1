#include "engine/status.h"

#include "lib/app_state.h"

namespace tovrel::engine {

nlohmann::ordered_json sync_status_to_json(const SyncStatus& s) {
  return nlohmann::ordered_json{
      {"acc", s.acc}, {"state", s.state}, {"done", s.done}, {"total", s.total}, {"message", s.message}};
}

void set_sync_status(AppState& state, std::int64_t account, std::string_view status,
                     std::uint32_t done, std::uint32_t total, std::string_view message) {
  SyncStatus s{.acc = account,
               .state = std::string(status),
               .done = done,
               .total = total,
               .message = std::string(message)};
  {
    std::lock_guard lock(state.statuses_mu);
    state.statuses[account] = s;
  }
  emit_status(state, s);
}

void emit_status(AppState& state, const SyncStatus& s) {
  if (platform::AppHandle* app = state.app.get()) app->emit("status", sync_status_to_json(s));
}

}  // namespace tovrel::engine
