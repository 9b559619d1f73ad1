// The engine task the program runs for each account: the engine loop over a real IMAP server
// with the real sync round. A stop request ends the session's waits at once, so a stopping
// engine does not sit out a download or a silent server.
#pragma once

#include <memory>

#include "engine/env.h"
#include "engine/registry.h"

namespace tovrel::engine {

// The task over `env`, which it keeps alive for as long as an engine runs.
EngineTask real_engine_task(std::shared_ptr<const EngineEnv> env);

}  // namespace tovrel::engine
