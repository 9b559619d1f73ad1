#pragma once

#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "db/handle.h"
#include "engine/registry.h"
#include "lib/error.h"
#include "platform/app_handle.h"

namespace tovrel::commands {

// Asks for a settings file in the open dialog (filter "Mail settings" for mcfg and json),
// imports it (exporting::apply_settings_file), starts the engine of every added account in
// file order and emits `mail-changed` once, also when nothing was added. Answers
// {"added", "skipped", "templates"}, or null when the user cancelled (nothing changes). A
// file that cannot be imported changes nothing and starts nothing; when only storing a secret
// failed, the added accounts stay, their engines start, and the command still fails with the
// credential store's text.
Result<nlohmann::ordered_json> import_settings(db::DbHandle& db, engine::Registry& engines,
                                               const platform::AppSlot& app, std::string_view passphrase);

}  // namespace tovrel::commands
