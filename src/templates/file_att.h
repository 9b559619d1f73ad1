// A file attached to a draft or a template, as the interface sees it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tovrel::templates {

struct FileAtt {
  std::string path;        // the file's full path
  std::string name;        // the file name as shown
  std::uint64_t size = 0;  // bytes

  bool operator==(const FileAtt&) const = default;
};

void to_json(nlohmann::json& j, const FileAtt& f);

// The attachment list stored as JSON text (an array of {path, name, size} objects; a missing
// key takes the empty text or 0). Text that is not such an array, or that holds an element
// of the wrong kind, gives the empty list.
std::vector<FileAtt> file_atts_from_json_text(std::string_view text);

// One FileAtt per path that names a plain file, or a link to one, whose details can be read, in
// the given order; other paths are skipped. The path is kept as given (a link stays the link),
// the name is its last component and the size the file's.
std::vector<FileAtt> file_atts_from_paths(const std::vector<std::filesystem::path>& paths);

}  // namespace tovrel::templates
