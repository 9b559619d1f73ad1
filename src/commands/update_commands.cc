/*
 * Shapes the updater's answers as JSON for the page. A check and a plain status query share one
 * UpdaterState and one JSON form. Installing is the one command here that can return an error.
 */
#include "commands/update_commands.h"

#include "commands/json_shapes.h"
#include "updater/install.h"
#include "updater/release_notes.h"
#include "updater/update_check.h"

namespace tovrel::commands {

nlohmann::ordered_json changelog() { return release_notes_json(updater::carried_release_notes()); }

nlohmann::ordered_json check_update(updater::UpdaterState& st) {
  return updater::status_json(updater::check_update(st));
}

nlohmann::ordered_json update_info(updater::UpdaterState& st) {
  return updater::status_json(updater::get_update_status(st));
}

Result<nlohmann::ordered_json> install_update(updater::UpdaterState& st) {
  TOVREL_TRY(updater::install_update(st));
  return nullptr;
}

}  // namespace tovrel::commands
