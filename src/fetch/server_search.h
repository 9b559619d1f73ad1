// Search on the servers: the plain words of the search box sent to every account's server
// (X-GM-RAW on Gmail, TEXT elsewhere), and up to 30 matching messages per folder that the
// store lacks, newest first, downloaded and stored like synchronised mail, so that the local
// search then finds them.
#pragma once

#include <cstdint>
#include <string_view>

#include "db/handle.h"
#include "lib/error.h"
#include "platform/app_handle.h"

namespace tovrel::fetch {

inline constexpr std::size_t kServerSearchBatch = 30;

// Answers how many messages were stored, and sends `mail-changed` when any were. Accounts
// are searched one after another, each on a connection of its own; junk is left out, and on
// Gmail only the archive folder ("All Mail") is searched. A failing account is skipped; when
// nothing was stored and some failed, the error lists each as "{name}: {error}", joined by
// "; ". A query without plain words contacts no server and answers 0.
Result<std::int64_t> server_search(db::DbHandle& writer, const platform::AppSlot& app, std::string_view query);

}  // namespace tovrel::fetch
