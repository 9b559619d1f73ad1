#include "commands/free_space.h"

#include "commands/json_shapes.h"
#include "db/maintenance.h"
#include "engine/trim_cutoff.h"
#include "lib/tasks.h"

namespace tovrel::commands {
namespace {

constexpr std::int64_t kBatch = 500;

}  // namespace

Result<nlohmann::ordered_json> free_space(db::DbHandle& db) {
  const std::optional<std::int64_t> cutoff = engine::trim_cutoff(db);
  return run_blocking([&]() -> Result<nlohmann::ordered_json> {
    auto guard = db::lock_db(db);
    while (TOVREL_TRY(db::compress_bodies(guard.conn(), kBatch)) > 0) {
    }
    if (cutoff) TOVREL_TRY(db::trim_bodies(guard.conn(), *cutoff));
    TOVREL_TRY(db::vacuum_db(guard.conn()));
    return storage_stats_json(TOVREL_TRY(db::storage_stats(guard.conn())));
  });
}

}  // namespace tovrel::commands
