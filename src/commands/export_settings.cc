#include "commands/export_settings.h"

#include "export/build.h"
#include "export/settings_file.h"
#include "lib/utf8.h"
#include "platform/atomic_file.h"
#include "platform/file_dialog.h"

namespace tovrel::commands {

Result<nlohmann::ordered_json> export_settings(db::DbHandle& db, bool include_credentials,
                                               std::string_view passphrase) {
  const std::string bytes = TOVREL_TRY(exporting::build_settings_file(db, include_credentials, passphrase));
  const auto chosen = TOVREL_TRY(platform::ask_file_path({
      .kind = platform::FileDialogRequest::Kind::kSave,
      .suggested_name = std::string(exporting::kDefaultFileName),
      .filters = {{"Mail settings", {std::string(exporting::kFileExtension)}}},
  }));
  if (!chosen) return nullptr;
  // Owner-only: the file may hold sealed secrets. The user is shown the system's text alone;
  // the path is the one they just chose.
  if (auto written = platform::write_file_atomically(*chosen, bytes, 0600); !written) {
    const Error& e = written.error();
    return std::unexpected(e.cause() != nullptr ? *e.cause() : e);
  }
  return nlohmann::ordered_json(utf8::make_valid(chosen->filename().string()));
}

}  // namespace tovrel::commands
