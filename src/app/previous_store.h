// Carries the store of an earlier release over: when the data folder has no mail.db and the
// previous identifier's folder beside it has one, its mail.db, mail.db-wal and mail.db-shm
// (each when present) are copied in. The old folder is left as it is.
#pragma once

#include <filesystem>

namespace tovrel {

// Copies to temporary names first and renames them into place only when every copy
// succeeded (mail.db last), so a failed copy never leaves a partial store that would block
// the next attempt. A failure is logged as "could not move {}: {}".
void copy_previous_store(const std::filesystem::path& data_dir);

}  // namespace tovrel
