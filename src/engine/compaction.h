// The background conversion of plain message bodies to the compressed form, run once per
// process start.
#pragma once

#include <memory>
#include <stop_token>

#include "lib/app_state.h"

namespace tovrel::engine {

// Batches of 300 rows under the write lock with 20 ms pauses, so commands and engines get
// the lock in between; when anything was converted, logs the total and VACUUMs. Batch errors
// end the task silently.
void compaction_task(std::shared_ptr<AppState> state, std::stop_token stop);

}  // namespace tovrel::engine
