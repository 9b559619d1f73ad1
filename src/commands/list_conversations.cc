#include "commands/list_conversations.h"

#include "commands/json_shapes.h"
#include "convs/conv_list.h"
#include "lib/clock.h"

namespace tovrel::commands {

Result<JsonText> list_conversations(db::DbHandle& reader, std::string_view view, std::optional<std::int64_t> account,
                                    std::string_view query, std::optional<std::uint64_t> limit) {
  auto guard = db::lock_db_reader(reader);
  return conv_list_text(
      TOVREL_TRY(convs::build_conv_list(guard.conn(), view, account, query, limit.value_or(100), unix_time_now())));
}

}  // namespace tovrel::commands
