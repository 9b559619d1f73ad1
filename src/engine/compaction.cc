/*
 * Compresses message bodies batch by batch until a batch converts nothing, then vacuums, because
 * SQLite does not return freed pages to the file system by itself.
 */
#include "engine/compaction.h"

#include "db/maintenance.h"
#include "lib/log.h"
#include "lib/tasks.h"

namespace tovrel::engine {
namespace {

constexpr std::int64_t kBatch = 300;
constexpr std::chrono::milliseconds kPause{20};

}  // namespace

void compaction_task(std::shared_ptr<db::DbHandle> db, std::stop_token stop) {
  std::int64_t total = 0;
  while (!stop.stop_requested()) {
    std::int64_t n = 0;
    {
      auto guard = db::lock_db(*db);
      // An error counts as 0 and ends the loop; rows converted earlier still lead to the VACUUM.
      n = db::compress_bodies(guard.conn(), kBatch).value_or(0);
    }
    if (n == 0) break;
    total += n;
    if (!sleep_for(stop, kPause)) return;
  }
  if (total == 0 || stop.stop_requested()) return;
  log::info(log::kEngine, "compressed {} messages", total);
  auto guard = db::lock_db(*db);
  if (auto r = db::vacuum_db(guard.conn()); !r) log::warn(log::kEngine, "vacuum: {}", error_text(r.error()));
}

}  // namespace tovrel::engine
