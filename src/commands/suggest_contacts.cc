/*
 * Turns the matching contacts into the page's JSON list, taking no database lock of its own here.
 */
#include "commands/suggest_contacts.h"

#include "commands/json_shapes.h"
#include "convs/contact_suggestions.h"

namespace tovrel::commands {

Result<nlohmann::ordered_json> suggest_contacts(db::DbHandle& reader, std::string_view q) {
  return contact_list_json(TOVREL_TRY(convs::suggest_contacts(reader, q)));
}

}  // namespace tovrel::commands
