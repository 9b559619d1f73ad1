// The update commands of the settings screen and the What's new dialog (updater/).
// changelog, update_info and install_update are answered on the main thread; check_update
// asks the server and runs as a task.
#pragma once

#include <nlohmann/json.hpp>

#include "lib/error.h"
#include "updater/updater_state.h"

namespace tovrel::commands {

// The carried release notes, newest first.
nlohmann::ordered_json changelog();
// The update status after a check; without checking when one started less than an hour ago
// and did not fail.
nlohmann::ordered_json check_update(updater::UpdaterState& st);
// The update status as it stands, without checking.
nlohmann::ordered_json update_info(updater::UpdaterState& st);
// Installs the downloaded update and restarts into it; null on success.
Result<nlohmann::ordered_json> install_update(updater::UpdaterState& st);

}  // namespace tovrel::commands
