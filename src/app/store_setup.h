// The part of the start-up sequence that prepares the store, from the data folder to the
// shared state: folder, log, the copy of a previous store, writer, schema, reader, AppState,
// and the reset of outbox claims left by a crash.
#pragma once

#include <filesystem>
#include <memory>

#include "app/app_state.h"
#include "lib/error.h"

namespace tovrel {

Result<std::shared_ptr<AppState>> open_app_state(const std::filesystem::path& data_dir);

}  // namespace tovrel
