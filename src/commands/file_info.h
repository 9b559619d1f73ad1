// The command file_info: the composer's details of files dropped onto it. Short enough to be
// answered on the main thread.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tovrel::commands {

// A {path, name, size} object per path that names a plain readable file, in the given order;
// other paths are left out.
nlohmann::ordered_json file_info(const std::vector<std::string>& paths);

}  // namespace tovrel::commands
