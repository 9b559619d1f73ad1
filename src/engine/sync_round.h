// One sync round of an account's engine: replay the queued operations, decide between a
// skipped, a quick and a full round, synchronise the account's folders in order, raise the
// new-mail notification, trim old bodies when asked, and give the backfill its slot.
#pragma once

#include <atomic>

#include "db/accounts.h"
#include "engine/run_engine.h"
#include "imap/session.h"
#include "lib/app_state.h"
#include "lib/wake_signal.h"

namespace tovrel::engine {

// A full round at least this often; quick rounds in between.
inline constexpr std::chrono::seconds kFullRoundEvery{900};

Result<void> sync_round(imap::ImapSession& session, AppState& state, const db::Account& account, RoundMemory& memory,
                        std::atomic<bool>& full_sync, WakeSignal& wake, bool condstore, bool move_ok);

}  // namespace tovrel::engine
