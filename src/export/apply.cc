#include "export/apply.h"

#include <fmt/format.h>

#include <set>
#include <string>
#include <system_error>
#include <utility>

#include "db/settings.h"
#include "db/templates.h"
#include "export/base64.h"
#include "export/sealing.h"
#include "export/write_file.h"
#include "lib/clock.h"
#include "lib/text.h"
#include "lib/utf8.h"
#include "platform/credentials.h"
#include "platform/secrets.h"
#include "templates/file_att.h"
#include "templates/unique_file_name.h"

namespace tovrel::exporting {
namespace {

// A template of the file with its files decoded; files whose data is not base64 are left out.
struct IncomingTemplate {
  const TplOut* tpl;
  std::vector<std::pair<std::string, std::string>> files;  // name, bytes
};

std::vector<IncomingTemplate> decode_templates(const std::vector<TplOut>& templates) {
  std::vector<IncomingTemplate> out;
  for (const TplOut& t : templates) {
    IncomingTemplate in{&t, {}};
    for (const FileOut& f : t.files) {
      if (auto bytes = base64_decode(f.data)) in.files.emplace_back(f.name, std::move(*bytes));
    }
    out.push_back(std::move(in));
  }
  return out;
}

// Stores one template as a new row with its files in its own folder, which is noted in
// `created` once it is there and before anything is written into it. The caller holds the
// write lock.
Result<void> store_template(db::Connection& conn, const std::filesystem::path& templates_dir,
                            const IncomingTemplate& in, std::int64_t now, std::vector<std::filesystem::path>& created) {
  const std::string name(utf8::trim(in.tpl->name));
  if (name.empty()) return fail("Give the template a name");
  const std::int64_t id = TOVREL_TRY(db::insert_template(conn, name, in.tpl->subject, in.tpl->body_html, now));

  const std::filesystem::path folder = templates_dir / std::to_string(id);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(ec.message());
  created.push_back(folder);
  // A folder left by an earlier crash belongs to no template: its files are not this one's.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    std::error_code ignored;
    if (!entry.is_directory(ignored)) std::filesystem::remove(entry.path(), ignored);
  }

  std::vector<templates::FileAtt> attachments;
  for (const auto& [wanted, bytes] : in.files) {
    const std::string used = templates::unique_file_name(folder, wanted);
    const std::filesystem::path path = folder / used;
    if (auto w = write_file_replacing(path, bytes); !w) {
      return fail(fmt::format("Could not add {}: {}", wanted, error_text(w.error())));
    }
    const auto size = std::filesystem::file_size(path, ec);
    attachments.push_back({path.string(), used, ec ? 0 : size});
  }
  return db::set_template_attachments(conn, id, nlohmann::json(attachments).dump());
}

}  // namespace

Result<ImportOutcome> apply_settings_file(db::DbHandle& db, const SettingsFile& file, std::string_view passphrase,
                                          const std::filesystem::path& templates_dir) {
  SecretsMap secrets;
  if (!passphrase.empty() && file.credentials) secrets = TOVREL_TRY(open_credentials(passphrase, *file.credentials));
  const std::vector<IncomingTemplate> incoming = decode_templates(file.templates);

  ImportOutcome out;
  std::vector<std::pair<std::int64_t, std::string>> to_store;  // account id, secret
  std::vector<std::filesystem::path> created;                 // template folders made here
  {
    auto guard = db::lock_db(db);
    db::Connection& conn = guard.conn();
    auto stored = db::in_transaction(conn, db::Transaction::Mode::kDeferred, [&]() -> Result<void> {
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
        if (auto s = secrets.find(address); s != secrets.end()) {
          // Refused here, while nothing is committed, rather than after the accounts exist.
          TOVREL_TRY(platform::check_secret_fits(s->second));
          to_store.emplace_back(id, s->second);
        }
        out.added.push_back(id);
      }

      if (file.prefs.is_object() && !db::get_setting(conn, "prefs")) {
        TOVREL_TRY(db::set_setting(conn, "prefs", file.prefs.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
      }

      const std::int64_t now = unix_time_now();
      for (const IncomingTemplate& in : incoming) {
        if (TOVREL_TRY(db::template_name_taken(conn, utf8::trim(in.tpl->name)))) continue;
        TOVREL_TRY(store_template(conn, templates_dir, in, now, created));
        ++out.templates;
      }
      return {};
    });
    if (!stored) {
      for (const auto& folder : created) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
      }
      return std::unexpected(std::move(stored).error());
    }
  }

  for (const auto& [id, secret] : to_store) {
    if (auto r = platform::store_secret(id, secret); !r) {
      out.secrets_error = std::move(r).error();
      break;
    }
  }
  return out;
}

}  // namespace tovrel::exporting
