// The engine task the program runs for each account: the engine loop over a real IMAP server
// with the real sync round. A stop request ends the session's waits at once, so a stopping
// engine does not sit out a download or a silent server.
#pragma once

#include "engine/handle.h"

namespace tovrel::engine {

EngineTask real_engine_task();

}  // namespace tovrel::engine
