/*
 * Appends a fixed folder name to the platform's data folder path.
 */
#include "templates/templates_dir.h"

#include "platform/paths.h"

namespace tovrel::templates {

Result<std::filesystem::path> templates_dir() { return TOVREL_TRY(platform::data_dir()) / "templates"; }

}  // namespace tovrel::templates
