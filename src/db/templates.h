// The templates table: the statements that the settings export and import need. A template's
// attachment list is kept as the JSON text of its `attachments` column; reading it into file
// records is the templates module's matter.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"

namespace tovrel::db {

struct TemplateRow {
  std::int64_t id = 0;
  std::string name;
  std::string subject;
  std::string body_html;
  std::string attachments;  // JSON text, as stored
};

// Every template, by lower-cased name, then id.
Result<std::vector<TemplateRow>> load_templates(Connection& conn);

// Whether a template's name equals `name` but for the case of ASCII letters.
Result<bool> template_name_taken(Connection& conn, std::string_view name);

// Inserts a template with no attachments and answers its id. The caller holds the write lock.
Result<std::int64_t> insert_template(Connection& conn, std::string_view name, std::string_view subject,
                                     std::string_view body_html, std::int64_t updated);

// Sets name, subject, body and time of template `id`; false when no row has that id.
Result<bool> update_template(Connection& conn, std::int64_t id, std::string_view name, std::string_view subject,
                             std::string_view body_html, std::int64_t updated);

// Deletes the row of template `id` (none is no error).
Result<void> delete_template_row(Connection& conn, std::int64_t id);

// Stores the attachment list (JSON text) of the template. The caller holds the write lock.
Result<void> set_template_attachments(Connection& conn, std::int64_t id, std::string_view attachments_json);

}  // namespace tovrel::db
