#include "app/app_state.h"

#include "app/draft_uploads.h"

namespace tovrel {

std::shared_ptr<engine::EngineEnv> engine_env_of(AppState& state) {
  auto env = std::make_shared<engine::EngineEnv>();
  env->db = state.db;
  env->db_reader = state.db_reader;
  env->app = &state.app;
  env->registry = &state.engines;
  env->draft_uploads = draft_upload_hooks();
  return env;
}

}  // namespace tovrel
