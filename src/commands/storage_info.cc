/*
 * Reads the size figures under the reader lock, which is held until their JSON is built.
 */
#include "commands/storage_info.h"

#include "commands/json_shapes.h"
#include "db/maintenance.h"

namespace tovrel::commands {

Result<nlohmann::ordered_json> storage_info(db::DbHandle& reader) {
  auto guard = db::lock_db_reader(reader);
  return storage_stats_json(TOVREL_TRY(db::storage_stats(guard.conn())));
}

}  // namespace tovrel::commands
