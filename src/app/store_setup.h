// The part of the start-up sequence that prepares the store, from the data folder to the
// shared state: folder, log, the copy of a previous store, writer, schema, reader, AppState,
// and the reset of outbox claims left by a crash.
#pragma once

#include <filesystem>
#include <memory>

#include "app/app_state.h"
#include "lib/error.h"

namespace tovrel {

// The data folder is created 0700 (an existing one is made so), and the store, its journal
// files and the log are the user's alone (0600) before they are opened.
Result<std::shared_ptr<AppState>> open_app_state(const std::filesystem::path& data_dir);

// Creates the data folder and the local folder 0700 and takes the permissions of others from
// everything in them that an earlier version left readable. Failures are logged.
void make_program_folders_private();

}  // namespace tovrel
