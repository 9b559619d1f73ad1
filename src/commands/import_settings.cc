/*
 * Carries a settings import from the file dialog through reading and applying the file to starting
 * the added accounts' engines. Each step before the engines returns early on failure, so no engine
 * starts unless the file was applied.
 */
#include "commands/import_settings.h"

#include "engine/registry.h"
#include "export/apply.h"
#include "export/settings_file.h"
#include "platform/file_dialog.h"
#include "templates/templates_dir.h"

namespace tovrel::commands {

Result<nlohmann::ordered_json> import_settings(db::DbHandle& db, engine::Registry& engines,
                                               const platform::AppSlot& app, std::string_view passphrase) {
  const auto chosen = TOVREL_TRY(platform::ask_file_path({
      .kind = platform::FileDialogRequest::Kind::kOpen,
      .filters = {{"Mail settings", {std::string(exporting::kFileExtension), "json"}}},
  }));
  if (!chosen) return nullptr;
  const exporting::SettingsFile file = TOVREL_TRY(exporting::read_settings_file(*chosen));
  const auto templates_dir = TOVREL_TRY(templates::templates_dir());
  exporting::ImportOutcome outcome = TOVREL_TRY(exporting::apply_settings_file(db, file, passphrase, templates_dir));

  for (std::int64_t id : outcome.added) engines.start(id);
  platform::emit_mail_changed(app);
  // Tested last: the accounts are already added by now, so their engines are started and the
  // change is announced before the error goes back.
  if (outcome.secrets_error) return std::unexpected(std::move(*outcome.secrets_error));
  return nlohmann::ordered_json{
      {"added", outcome.added.size()}, {"skipped", outcome.skipped}, {"templates", outcome.templates}};
}

}  // namespace tovrel::commands
