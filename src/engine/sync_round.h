// One sync round of an account's engine: replay the queued operations, decide between a
// skipped, a quick and a full round, synchronise the account's folders in order, raise the
// new-mail notification, trim old bodies when asked, and give the backfill its slot.
#pragma once

#include <atomic>

#include "db/accounts.h"
#include "engine/env.h"
#include "engine/run_engine.h"
#include "imap/session/server_caps.h"
#include "imap/session/session.h"
#include "lib/wake_signal.h"

namespace tovrel::engine {

// A full round at least this often; quick rounds in between.
inline constexpr std::chrono::seconds kFullRoundEvery{900};

Result<void> sync_round(imap::ImapSession& session, const EngineEnv& env, const db::Account& account,
                        RoundMemory& memory, std::atomic<bool>& full_sync, WakeSignal& wake,
                        const imap::ServerCaps& caps);

}  // namespace tovrel::engine
