#include "commands/get_counts.h"

#include "commands/json_shapes.h"
#include "convs/view_counts.h"
#include "lib/clock.h"

namespace tovrel::commands {

Result<JsonText> get_counts(db::DbHandle& reader, std::optional<std::int64_t> account) {
  auto guard = db::lock_db_reader(reader);
  return view_counts_text(TOVREL_TRY(convs::count_views(guard.conn(), account, unix_time_now())));
}

}  // namespace tovrel::commands
