#pragma once

#include <filesystem>

#include "lib/error.h"

namespace tovrel::templates {

// The folder of template attachment files: "templates" in the data folder beside mail.db.
// Each template's files lie in the sub-folder named by its decimal id. Not created here; when
// the data folder cannot be named, its error is answered.
Result<std::filesystem::path> templates_dir();

}  // namespace tovrel::templates
