// The background conversion of plain message bodies to the compressed form, run once per
// process start.
#pragma once

#include <memory>
#include <stop_token>

#include "db/handle.h"

namespace tovrel::engine {

// Batches of 300 rows under the write lock with 20 ms pauses, so commands and engines get
// the lock in between; when anything was converted, logs the total and VACUUMs. Batch errors
// end the task silently.
void compaction_task(std::shared_ptr<db::DbHandle> db, std::stop_token stop);

}  // namespace tovrel::engine
