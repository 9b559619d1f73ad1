#include "app/app_state.h"

namespace tovrel {

std::shared_ptr<engine::EngineEnv> engine_env_of(AppState& state) {
  auto env = std::make_shared<engine::EngineEnv>();
  env->db = state.db;
  env->db_reader = state.db_reader;
  env->app = &state.app;
  env->registry = &state.engines;
  return env;
}

}  // namespace tovrel
