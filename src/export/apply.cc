/*
 * Imports in three stages: secrets and attachments are decoded without a lock, rows and template
 * files are written in one transaction, and secrets go to the credential store last. A rollback
 * reaches neither files nor the credential store. New folders are therefore remembered in
 * `created` for removal, and secrets wait in `to_store` until the transaction has succeeded.
 */
#include "export/apply.h"

#include <set>
#include <string>
#include <system_error>
#include <utility>

#include "db/settings.h"
#include "db/templates.h"
#include "export/sealing.h"
#include "lib/base64.h"
#include "lib/text.h"
#include "lib/utf8.h"
#include "platform/credentials.h"
#include "platform/secrets.h"
#include "templates/template_store.h"

namespace tovrel::exporting {
namespace {

// A template of the file with its files decoded; files whose data is not base64 are left out.
struct IncomingTemplate {
  // Points into the caller's SettingsFile, which must outlive this object.
  const TplOut* tpl;
  std::vector<templates::FileData> files;
};

std::vector<IncomingTemplate> decode_templates(const std::vector<TplOut>& templates) {
  std::vector<IncomingTemplate> out;
  for (const TplOut& t : templates) {
    IncomingTemplate in{&t, {}};
    for (const FileOut& f : t.files) {
      if (auto bytes = base64_decode(f.data)) in.files.push_back({f.name, std::move(*bytes)});
    }
    out.push_back(std::move(in));
  }
  return out;
}

}  // namespace

Result<ImportOutcome> apply_settings_file(db::DbHandle& db, const SettingsFile& file, std::string_view passphrase,
                                          const std::filesystem::path& templates_dir) {
  SecretsMap secrets;
  if (!passphrase.empty() && file.credentials) secrets = TOVREL_TRY(open_credentials(passphrase, *file.credentials));
  const std::vector<IncomingTemplate> incoming = decode_templates(file.templates);

  ImportOutcome out;
  std::vector<std::pair<std::int64_t, std::string>> to_store;  // account id, secret
  std::vector<std::filesystem::path> created;                  // template folders made here
  {
    auto guard = db::lock_db(db);
    db::Connection& conn = guard.conn();
    auto stored = db::in_transaction(conn, db::Transaction::Mode::kDeferred, [&]() -> Result<void> {
      // Holds the addresses from before the import and is not extended below, so two accounts of
      // the file with the same address are both added.
      std::set<std::string> present;
      for (const db::Account& a : TOVREL_TRY(db::list_accounts(conn))) present.insert(to_lower(a.email));

      for (const db::Account& a : file.accounts) {
        const std::string address = to_lower(a.email);
        if (present.count(address) != 0) {
          ++out.skipped;
          continue;
        }
        db::Account row = a;
        row.id = 0;  // a new row, placed last: the file's id and sort are not used
        const std::int64_t id = TOVREL_TRY(db::save_account_row(conn, row));
        // The sealed map is keyed by lower-cased address, the same form as `address`.
        if (auto s = secrets.find(address); s != secrets.end()) {
          // Refused here, while nothing is committed, rather than after the accounts exist.
          TOVREL_TRY(platform::check_secret_fits(s->second));
          to_store.emplace_back(id, s->second);
        }
        out.added.push_back(id);
      }

      // Stored preferences win as a whole; nothing is merged. Invalid UTF-8 in the file's text is
      // replaced, where the default handler would throw.
      if (file.prefs.is_object() && !db::get_setting(conn, "prefs")) {
        TOVREL_TRY(
            db::set_setting(conn, "prefs", file.prefs.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
      }

      for (const IncomingTemplate& in : incoming) {
        // The check uses the transaction's own connection, so it also sees templates added earlier
        // in this loop.
        if (TOVREL_TRY(db::template_name_taken(conn, utf8::trim(in.tpl->name)))) continue;
        const templates::Template t{0, in.tpl->name, in.tpl->subject, in.tpl->body_html, {}};
        const templates::Template stored = TOVREL_TRY(templates::write_template(conn, templates_dir, t, in.files));
        // The folder is named by the new row's id, which is known only after the write.
        created.push_back(templates_dir / std::to_string(stored.id));
        ++out.templates;
      }
      return {};
    });
    if (!stored) {
      for (const auto& folder : created) {
        // A failed removal is ignored so that the caller gets the error that stopped the import.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
      }
      return std::unexpected(std::move(stored).error());
    }
  }

  for (const auto& [id, secret] : to_store) {
    // Stops at the first refusal: if the second of three secrets is refused, the first stays
    // stored, the third is not tried, and all three accounts remain.
    if (auto r = platform::store_secret(id, secret); !r) {
      out.secrets_error = std::move(r).error();
      break;
    }
  }
  return out;
}

}  // namespace tovrel::exporting
