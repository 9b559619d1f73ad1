// Assembles the settings file from the store, the template files and the credential store.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "db/handle.h"
#include "export/settings_file.h"
#include "lib/error.h"
#include "templates/file_att.h"

namespace tovrel::exporting {

inline constexpr std::string_view kShortPassphrase = "Use a passphrase of at least 8 characters";

// The file's record of one attachment: the whole file read into memory as base64 under the
// attachment's name; none when the file cannot be read.
std::optional<FileOut> template_file_out(const templates::FileAtt& attachment);

// The bytes of the settings file. The preferences, accounts and templates are read in one
// hold of the write lock, so they agree with each other; files, secrets, the key derivation
// and the encryption run after it is released. With `include_credentials` the passphrase
// must have at least 8 characters (Unicode scalar values, not bytes) and every account's
// readable secret is sealed under its lower-cased address (a later account of the same
// address wins); without, the passphrase is not looked at. Changes nothing stored.
Result<std::string> build_settings_file(db::DbHandle& db, bool include_credentials, std::string_view passphrase);

}  // namespace tovrel::exporting
