#include "templates/file_att.h"

#include <optional>
#include <system_error>

namespace tovrel::templates {

void to_json(nlohmann::json& j, const FileAtt& f) {
  j = nlohmann::json{{"path", f.path}, {"name", f.name}, {"size", f.size}};
}

namespace {

// One stored element, read as the draft record's FileAtt reader reads it: an object with the
// keys path, name and size (missing ones empty or 0, others ignored) or an array of them in
// that order; a value of the wrong kind makes the element unreadable.
std::optional<FileAtt> file_att_of(const nlohmann::json& e) {
  const nlohmann::json* fields[3] = {nullptr, nullptr, nullptr};
  if (e.is_object()) {
    const char* keys[3] = {"path", "name", "size"};
    for (int i = 0; i < 3; ++i) {
      auto it = e.find(keys[i]);
      if (it != e.end()) fields[i] = &*it;
    }
  } else if (e.is_array()) {
    if (e.size() > 3) return std::nullopt;
    for (std::size_t i = 0; i < e.size(); ++i) fields[i] = &e[i];
  } else {
    return std::nullopt;
  }
  FileAtt att;
  for (int i = 0; i < 2; ++i) {
    if (fields[i] == nullptr) continue;
    if (!fields[i]->is_string()) return std::nullopt;
    (i == 0 ? att.path : att.name) = fields[i]->get<std::string>();
  }
  if (fields[2] != nullptr) {
    if (!fields[2]->is_number_unsigned()) return std::nullopt;
    att.size = fields[2]->get<std::uint64_t>();
  }
  return att;
}

}  // namespace

std::vector<FileAtt> file_atts_from_json_text(std::string_view text) {
  const auto doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_array()) return {};
  std::vector<FileAtt> out;
  for (const auto& e : doc) {
    auto att = file_att_of(e);
    if (!att) return {};
    out.push_back(std::move(*att));
  }
  return out;
}

std::vector<FileAtt> file_atts_from_paths(const std::vector<std::filesystem::path>& paths) {
  std::vector<FileAtt> out;
  for (const auto& p : paths) {
    std::error_code ec;
    // A link counts as the file it points to (with that file's size); a broken link, a folder
    // and anything without a last component are left out.
    auto status = std::filesystem::status(p, ec);
    if (ec || !std::filesystem::is_regular_file(status) || p.filename().empty()) continue;
    auto size = std::filesystem::file_size(p, ec);
    if (ec) continue;
    out.push_back({p.string(), p.filename().string(), size});
  }
  return out;
}

}  // namespace tovrel::templates
