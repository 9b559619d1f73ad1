/*
 * Keeps each template as a database row plus a folder of attachment copies named by the row's id.
 * write_template does the storing: the row first, because its id names the folder, then the files,
 * then the attachment list, which needs the names the files ended up with. store_template wraps
 * that in a transaction and sweeps the folder after the commit, while a caller with a transaction
 * of its own uses write_template directly. Listing parses the stored JSON back into attachments.
 */
#include "templates/template_store.h"

#include <fmt/format.h>

#include <span>
#include <system_error>

#include "db/templates.h"
#include "lib/clock.h"
#include "lib/utf8.h"
#include "platform/atomic_file.h"
#include "platform/private_files.h"
#include "templates/unique_file_name.h"

namespace tovrel::templates {
namespace {

// Whether `file` lies directly in `folder`, compared part by part.
bool lies_in(const std::filesystem::path& file, const std::filesystem::path& folder) {
  // The comparison is on the path's text alone, without reading the disk or following links:
  // /t/7/a.txt lies in /t/7, /t/7/sub/a.txt does not.
  return file.parent_path().lexically_normal() == folder.lexically_normal();
}

// Describes the file as it now lies in the folder. The values of `given` stand in only where the
// path has no last component or the size cannot be read.
FileAtt place_attachment(const std::filesystem::path& path, const FileAtt& given) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  const std::string name = path.filename().string();
  return FileAtt{path.string(), name.empty() ? given.name : utf8::make_valid(name),
                 ec ? given.size : static_cast<std::uint64_t>(size)};
}

}  // namespace

Result<std::vector<Template>> list_templates(db::Connection& conn) {
  std::vector<Template> out;
  for (db::TemplateRow& row : TOVREL_TRY(db::load_templates(conn))) {
    out.push_back({row.id, std::move(row.name), std::move(row.subject), std::move(row.body_html),
                   file_atts_from_json_text(row.attachments)});
  }
  return out;
}

Result<Template> write_template(db::Connection& conn, const std::filesystem::path& templates_dir, const Template& t,
                                const std::vector<FileData>& data) {
  Template stored;
  stored.name = std::string(utf8::trim(t.name));
  if (stored.name.empty()) return fail("Give the template a name");
  stored.subject = t.subject;
  stored.body_html = t.body_html;

  const std::int64_t now = unix_time_now();
  const bool is_new = t.id < 1;
  if (is_new) {
    stored.id = TOVREL_TRY(db::insert_template(conn, stored.name, stored.subject, stored.body_html, now));
  } else {
    // The update answers false when no row has this id. Leaving here, before the folder is made,
    // keeps an unknown id from creating one.
    if (!TOVREL_TRY(db::update_template(conn, t.id, stored.name, stored.subject, stored.body_html, now)))
      return fail(fmt::format("Template {} not found", t.id));
    stored.id = t.id;
  }

  const std::filesystem::path folder = templates_dir / std::to_string(stored.id);
  std::error_code ec;
  if (auto made = platform::create_private_dir(folder); !made)
    return fail(fmt::format("cannot create {}: {}", folder.string(), error_text(made.error())));
  if (is_new) {
    // Only a new template's folder is emptied, since an existing one holds files that its stored
    // list still names. Sub-folders are passed over.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
      std::error_code ignored;
      if (!entry.is_directory(ignored)) std::filesystem::remove(entry.path(), ignored);
    }
  }

  // What this call put into the folder, taken out again when it fails.
  std::vector<std::filesystem::path> added;
  // A new template loses its whole folder; an existing one loses only the files in `added`, so its
  // earlier attachments outlast a failed save.
  auto discard = [&] {
    std::error_code ignored;
    if (is_new) std::filesystem::remove_all(folder, ignored);
    for (const auto& path : added) std::filesystem::remove(path, ignored);
  };
  auto give_up = [&](const std::string& name, const std::string& cause) -> Result<Template> {
    discard();
    return fail(fmt::format("Could not add {}: {}", name, cause));
  };
  for (const FileAtt& given : t.attachments) {
    const std::filesystem::path source = given.path;
    // A file already in the folder is listed again without a copy. Otherwise each save of an
    // unchanged template would turn a.pdf into another "a (2).pdf".
    if (lies_in(source, folder)) {
      stored.attachments.push_back(place_attachment(source, given));
      continue;
    }
    // The name is chosen against the folder as the earlier copies left it, so two picked files
    // both called a.pdf become a.pdf and "a (2).pdf".
    const std::filesystem::path target = folder / unique_file_name(folder, given.name);
    std::filesystem::copy_file(source, target, ec);
    if (ec) return give_up(given.name, ec.message());
    platform::make_private(target);  // the copy takes the picked file's permissions
    added.push_back(target);
    stored.attachments.push_back(place_attachment(target, given));
  }
  for (const FileData& file : data) {
    const std::filesystem::path target = folder / unique_file_name(folder, file.name);
    const std::span bytes(reinterpret_cast<const unsigned char*>(file.bytes.data()), file.bytes.size());
    auto written = platform::write_file_atomically(target, bytes, 0600);
    if (!written) return give_up(file.name, error_text(written.error()));
    added.push_back(target);
    stored.attachments.push_back(place_attachment(target, {target.string(), file.name, file.bytes.size()}));
  }
  // Only the files are taken back here; undoing the row written above is up to the transaction
  // that the caller holds.
  if (auto listed = db::set_template_attachments(conn, stored.id, nlohmann::json(stored.attachments).dump()); !listed) {
    discard();
    return std::unexpected(std::move(listed).error());
  }
  return stored;
}

Result<Template> store_template(db::Connection& conn, const std::filesystem::path& templates_dir, const Template& t) {
  auto tx = TOVREL_TRY(db::Transaction::begin(conn));
  const Template stored = TOVREL_TRY(write_template(conn, templates_dir, t));
  const std::filesystem::path folder = templates_dir / std::to_string(stored.id);
  if (auto committed = tx.commit(); !committed) {
    std::error_code ignored;
    if (t.id < 1) std::filesystem::remove_all(folder, ignored);
    return std::unexpected(std::move(committed).error());
  }

  // The sweep: what the list no longer names leaves the folder.
  std::error_code ec;
  // Sweeping before the commit could delete files that the old list, still in force after a failed
  // commit, names.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    bool named = false;
    for (const FileAtt& f : stored.attachments) named = named || f.path == entry.path().string();
    std::error_code ignored;
    if (!named) std::filesystem::remove_all(entry.path(), ignored);
  }
  return stored;
}

Result<void> delete_template(db::Connection& conn, const std::filesystem::path& templates_dir, std::int64_t id) {
  // The row goes first: when that fails, the call returns with the folder untouched, so no
  // remaining template loses its files.
  TOVREL_TRY(db::delete_template_row(conn, id));
  std::error_code ignored;
  std::filesystem::remove_all(templates_dir / std::to_string(id), ignored);
  return {};
}

}  // namespace tovrel::templates
