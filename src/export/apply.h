// Adds a settings file's content to this installation: the accounts whose address is not
// present yet (with their secrets when the file carries them and the passphrase opens them),
// the preferences when none are stored, and the templates whose name is not taken, with
// their files. Nothing that exists is changed or removed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "db/handle.h"
#include "export/settings_file.h"
#include "lib/error.h"

namespace tovrel::exporting {

struct ImportOutcome {
  std::vector<std::int64_t> added;  // ids of the accounts added, in file order
  std::int64_t skipped = 0;         // accounts of the file whose address was present
  std::int64_t templates = 0;       // templates added
  // Set when the credential store refused a secret after the store's part was committed:
  // the accounts stay (without that secret and those after it) and the caller reports it.
  std::optional<Error> secrets_error;
};

// Imports `file` into the store behind `db`, with template files under `templates_dir`.
//
// All or nothing for the store: the secrets are opened first, before any lock (a non-empty
// passphrase with credentials in the file; an empty one ignores them), then one transaction
// under the write lock lists the present addresses (Unicode lower-cased) once, adds the
// accounts as new rows placed last, stores the preferences when none are stored, and adds
// each template (name check, row, files in templates_dir/<id>, attachment list). Any failure
// in there ("Wrong passphrase", a secret the credential store could never hold, "Give the
// template a name", a file that cannot be written) rolls all of it back and removes the file
// folders it made, so nothing stored changes. Only after the commit are the secrets stored
// (platform::store_secret); see ImportOutcome::secrets_error.
Result<ImportOutcome> apply_settings_file(db::DbHandle& db, const SettingsFile& file, std::string_view passphrase,
                                          const std::filesystem::path& templates_dir);

}  // namespace tovrel::exporting
