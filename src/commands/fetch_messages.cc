#include "commands/fetch_messages.h"

#include "fetch/complete.h"
#include "fetch/message_html.h"

namespace tovrel::commands {

Result<nlohmann::ordered_json> complete_messages(db::DbHandle& writer, const std::vector<std::int64_t>& ids) {
  return TOVREL_TRY(fetch::complete_messages(writer, ids));
}

Result<nlohmann::ordered_json> message_html(db::DbHandle& writer, std::int64_t id) {
  auto html = TOVREL_TRY(fetch::message_html(writer, id));
  if (!html) return nullptr;
  return std::move(*html);
}

}  // namespace tovrel::commands
