// The engine registry: at most one engine per account, reached through its wake signal and
// full-sync flag. Saving an account restarts its engine, deleting it stops it, and user
// actions wake it.
#pragma once

#include <cstdint>
#include <memory>

#include "lib/app_state.h"

namespace tovrel::engine {

// Stops the account's engine, if any, waits for it to end, then starts a new one with a new
// wake signal and a set full-sync flag.
void start_engine(const std::shared_ptr<AppState>& state, std::int64_t account);

// Ends the account's engine and waits for it, then removes its status. Not an error when the
// account has none.
void stop_engine(AppState& state, std::int64_t account);

// Sets the full-sync flag when `full`, then wakes the engine; nothing without an engine.
void wake_engine(AppState& state, std::int64_t account, bool full);

// Stops every engine; called when the program ends.
void stop_all_engines(AppState& state);

}  // namespace tovrel::engine
