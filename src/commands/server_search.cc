/*
 * Runs the fetch module's search and lets its result convert to JSON; an error is passed on.
 */
#include "commands/server_search.h"

#include "fetch/server_search.h"

namespace tovrel::commands {

Result<nlohmann::ordered_json> server_search(db::DbHandle& writer, const platform::AppSlot& app,
                                             std::string_view query) {
  return TOVREL_TRY(fetch::server_search(writer, app, query));
}

}  // namespace tovrel::commands
