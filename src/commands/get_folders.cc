/*
 * Holds the reader connection while the folder list is loaded and written out as JSON text.
 */
#include "commands/get_folders.h"

#include "commands/json_shapes.h"
#include "convs/folder_list.h"

namespace tovrel::commands {

Result<JsonText> get_folders(db::DbHandle& reader, std::int64_t account) {
  auto guard = db::lock_db_reader(reader);
  return folder_list_text(TOVREL_TRY(convs::list_folders(guard.conn(), account)));
}

}  // namespace tovrel::commands
