// The backfill of older mail: a folder's first synchronisation stores only its newest
// messages; each sync round then gives the backfill a slot of at most 25 seconds to walk the
// folders downwards from the lowest UID reached, 1000 UIDs at a time, until UID 1. Messages
// older than the keep period are stored as text only, very large ones in part.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "db/accounts.h"
#include "imap/session.h"
#include "engine/run_engine.h"
#include "engine/sync_folders.h"
#include "lib/app_state.h"

namespace tovrel::engine {

inline constexpr std::chrono::seconds kBackfillBudget{25};

// One slot over `folders` (the round's folder list, in order). `now` is the clock, replaceable
// in tests. Server and store errors end the slot with that error; stored windows stay.
Result<void> backfill_slot(imap::ImapSession& session, AppState& state, const db::Account& account,
                           const std::vector<SyncFolder>& folders, RoundMemory& memory,
                           const std::function<std::chrono::steady_clock::time_point()>& now);

}  // namespace tovrel::engine
