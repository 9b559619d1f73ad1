// Templates: saved messages to start from, each with a name, a subject, an HTML body and
// attachment files that the program keeps as copies in the template's own folder
// (templates_dir()/{id}), so that a template keeps working after the user moves or deletes
// what was picked for it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "db/connection.h"
#include "lib/error.h"
#include "templates/file_att.h"

namespace tovrel::templates {

struct Template {
  std::int64_t id = 0;  // 0 or less: not stored yet
  std::string name;
  std::string subject;
  std::string body_html;
  std::vector<FileAtt> attachments;
};

// Every template, by lower-cased name, then id; unreadable attachment lists read as empty.
Result<std::vector<Template>> list_templates(db::Connection& conn);

// Stores `t` and answers it as stored (id, trimmed name, the new attachment list). The caller
// holds the write lock. The name trimmed must not be empty ("Give the template a name"); an
// id above 0 must name a row ("Template {id} not found"); either is refused before anything
// is written or copied. A new template's folder is emptied of files first (they can only be
// left by an earlier crash). Attachments already in the template's folder stay as they are;
// others are copied in under unique_file_name ("Could not add {name}: {cause}"). The row and
// its attachment list are written in one transaction; files of the folder that the new list
// does not name are deleted after it commits. A failure removes what this call put into the
// folder.
Result<Template> store_template(db::Connection& conn, const std::filesystem::path& templates_dir, const Template& t);

// A file given by its contents rather than by a path to copy (a settings import).
struct FileData {
  std::string name;  // as it came; unique_file_name makes it safe
  std::string bytes;
};

// store_template's work inside a transaction the caller holds open and commits (a settings
// import stores its templates in its own), with each of `data` written into the folder after
// the copies as a new file readable by its owner only. The folder's sweep is left out; a new
// template, whose folder was emptied first, needs none. When the caller's transaction fails
// after this answered, the caller removes a new template's folder.
Result<Template> write_template(db::Connection& conn, const std::filesystem::path& templates_dir, const Template& t,
                                const std::vector<FileData>& data = {});

// Deletes template `id` and its folder (a folder that is missing is no error).
Result<void> delete_template(db::Connection& conn, const std::filesystem::path& templates_dir, std::int64_t id);

}  // namespace tovrel::templates
