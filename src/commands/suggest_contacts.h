// The command suggest_contacts: the composer's address suggestions (convs/contact_suggestions.h).
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "db/handle.h"
#include "lib/error.h"

namespace tovrel::commands {

// At most 6 {name, email} objects for the typed text `q`; [] for a blank `q`.
Result<nlohmann::ordered_json> suggest_contacts(db::DbHandle& reader, std::string_view q);

}  // namespace tovrel::commands
