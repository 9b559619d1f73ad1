// The command suggest_contacts: the composer's address suggestions (convs/contact_suggestions.h).
#pragma once

#include <atomic>
#include <string_view>

#include <nlohmann/json.hpp>

#include "db/handle.h"
#include "lib/error.h"

namespace tovrel::commands {

// At most 6 {name, email} objects for the typed text `q`; [] for a blank `q`. `stale` is the
// store's flag of new correspondents, which a lookup takes to rebuild the suggestions.
Result<nlohmann::ordered_json> suggest_contacts(db::DbHandle& reader, std::atomic<bool>& stale, std::string_view q);

}  // namespace tovrel::commands
