// The fixed pool of worker threads that runs the page's task commands, so that the main
// thread never waits for the store or a server.
#pragma once

#include <functional>

namespace tovrel {

// Queues `work` for a worker thread. The pool starts on first use.
void run_on_worker(std::function<void()> work);

// Lets the workers finish what they run, drops what is still queued and joins them.
void stop_workers();

}  // namespace tovrel
