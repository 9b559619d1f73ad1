/*
 * Builds the environment the engines run with, sharing the state's store handles and reaching its
 * registry through callbacks.
 */
#include "app/app_state.h"

#include "app/draft_uploads.h"

namespace tovrel {

std::shared_ptr<engine::EngineEnv> engine_env_of(AppState& state) {
  auto env = std::make_shared<engine::EngineEnv>();
  env->db = state.db;
  env->db_reader = state.db_reader;
  env->app = &state.app;
  // Both callbacks hold only the registry's address, so the state must outlive every use of them.
  env->report_status = [engines = &state.engines](std::int64_t account, std::string_view status, std::uint32_t done,
                                                  std::uint32_t total, std::string_view message) {
    engines->set_status(account, status, done, total, message);
  };
  env->current_status = [engines = &state.engines](std::int64_t account) -> std::optional<engine::SyncStatus> {
    for (const engine::SyncStatus& s : engines->statuses())
      if (s.acc == account) return s;
    return std::nullopt;
  };
  env->draft_uploads = draft_upload_hooks();
  return env;
}

}  // namespace tovrel
