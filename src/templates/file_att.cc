#include "templates/file_att.h"

#include <system_error>

namespace tovrel::templates {

void to_json(nlohmann::json& j, const FileAtt& f) {
  j = nlohmann::json{{"path", f.path}, {"name", f.name}, {"size", f.size}};
}

std::vector<FileAtt> file_atts_from_json_text(std::string_view text) {
  const auto doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_array()) return {};
  std::vector<FileAtt> out;
  for (const auto& e : doc) {
    if (!e.is_object()) return {};
    auto path = e.find("path");
    auto name = e.find("name");
    auto size = e.find("size");
    if (path == e.end() || !path->is_string() || name == e.end() || !name->is_string() || size == e.end() ||
        !size->is_number_unsigned()) {
      return {};
    }
    out.push_back({path->get<std::string>(), name->get<std::string>(), size->get<std::uint64_t>()});
  }
  return out;
}

std::vector<FileAtt> file_atts_from_paths(const std::vector<std::filesystem::path>& paths) {
  std::vector<FileAtt> out;
  for (const auto& p : paths) {
    std::error_code ec;
    // A link is not offered as a file, nor is anything without a last component.
    auto status = std::filesystem::symlink_status(p, ec);
    if (ec || !std::filesystem::is_regular_file(status) || p.filename().empty()) continue;
    auto size = std::filesystem::file_size(p, ec);
    if (ec) continue;
    out.push_back({p.string(), p.filename().string(), size});
  }
  return out;
}

}  // namespace tovrel::templates
