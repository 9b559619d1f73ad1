/*
 * Copies preferences, accounts and templates out of the store, then adds the attachment files and,
 * on request, the sealed secrets, and writes the result as bytes. The accounts keep their ids
 * until the secrets have been looked up by them.
 */
#include "export/build.h"

#include "db/settings.h"
#include "db/templates.h"
#include "export/sealing.h"
#include "lib/base64.h"
#include "lib/read_file.h"
#include "lib/text.h"
#include "lib/utf8.h"
#include "platform/secrets.h"

namespace tovrel::exporting {
namespace {

constexpr std::size_t kMinPassphraseChars = 8;

// The stored preferences as written: no value or a text that is not JSON gives {}.
nlohmann::json stored_prefs(db::Connection& conn) {
  auto text = db::get_setting(conn, "prefs");
  if (!text) return nlohmann::json::object();
  auto doc = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  return doc.is_discarded() ? nlohmann::json::object() : doc;
}

}  // namespace

std::optional<FileOut> template_file_out(const templates::FileAtt& attachment) {
  auto bytes = read_whole_file(attachment.path);
  if (!bytes) return std::nullopt;
  return FileOut{attachment.name, base64_encode(*bytes)};
}

Result<std::string> build_settings_file(db::DbHandle& db, bool include_credentials, std::string_view passphrase) {
  SettingsFile file;
  std::vector<db::TemplateRow> rows;
  {
    auto guard = db::lock_db(db);
    file.prefs = stored_prefs(guard.conn());
    file.accounts = TOVREL_TRY(db::list_accounts(guard.conn()));
    rows = TOVREL_TRY(db::load_templates(guard.conn()));
  }

  for (const db::TemplateRow& row : rows) {
    TplOut t{row.name, row.subject, row.body_html, {}};
    for (const templates::FileAtt& att : templates::file_atts_from_json_text(row.attachments)) {
      // An attachment that cannot be read is left out, and the template is exported without it.
      if (auto f = template_file_out(att)) t.files.push_back(std::move(*f));
    }
    file.templates.push_back(std::move(t));
  }

  if (include_credentials) {
    // Eight two-byte characters pass although they are 16 bytes; four of them do not, although
    // they are 8.
    if (utf8::length(passphrase) < kMinPassphraseChars) return fail(std::string(kShortPassphrase));
    SecretsMap secrets;
    for (const db::Account& a : file.accounts) {
      // An account whose secret cannot be loaded is still exported, just without an entry in the
      // map.
      if (auto secret = platform::load_secret(a.id)) secrets[to_lower(a.email)] = std::move(*secret);
    }
    file.credentials = TOVREL_TRY(seal_credentials(passphrase, secrets));
  }

  // Must follow the loop above, since load_secret needs the ids. They mean nothing in another
  // store, and the import assigns new ones.
  for (db::Account& a : file.accounts) a.id = 0;
  return write_settings_file(file);
}

}  // namespace tovrel::exporting
