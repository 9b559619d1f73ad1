#include "commands/file_info.h"

#include "commands/json_shapes.h"
#include "templates/file_att.h"

namespace tovrel::commands {

nlohmann::ordered_json file_info(const std::vector<std::string>& paths) {
  return file_att_list_json(templates::file_atts_from_paths({paths.begin(), paths.end()}));
}

}  // namespace tovrel::commands
