// Restarting the program into an installed update: the request is kept until the event loop
// has ended and everything is stopped, then the process is replaced by the new program.
#pragma once

#include <filesystem>

namespace tovrel::platform {

// Asks that `program` be started in place of this process once the event loop has ended.
void request_restart(std::filesystem::path program);

// Called by the entry as its last step: when a restart was asked for, replaces this process
// by the program with the same arguments. It answers only when there was no request or the
// start failed (which is logged); the caller then ends as usual.
void restart_if_requested(char** argv);

}  // namespace tovrel::platform
