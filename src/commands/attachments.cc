#include "commands/attachments.h"

#include "fetch/attachments.h"

namespace tovrel::commands {

Result<nlohmann::ordered_json> open_attachment(db::DbHandle& writer, std::int64_t msg_id, std::uint64_t index,
                                               bool save) {
  auto name = TOVREL_TRY(fetch::open_attachment(writer, msg_id, index, save));
  if (!name) return nullptr;
  return std::move(*name);
}

Result<nlohmann::ordered_json> forward_attachments(db::DbHandle& writer, std::string_view conv) {
  auto out = nlohmann::ordered_json::array();
  for (const auto& f : TOVREL_TRY(fetch::forward_attachments(writer, conv)))
    out.push_back(nlohmann::ordered_json{{"path", f.path}, {"name", f.name}, {"size", f.size}});
  return out;
}

}  // namespace tovrel::commands
