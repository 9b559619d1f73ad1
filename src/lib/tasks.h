// Background work. Long-running tasks (engines, the outbox sender, timers, compaction) each
// get a thread of their own with a stop token; blocking work that a command waits for runs
// on a separate thread so the command workers stay free.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>

#include "lib/error.h"

namespace tovrel {

// Starts `body` on a thread of its own. It should return soon after its stop token is
// requested; stop_all_tasks() waits for it.
void spawn_task(std::string name, std::function<void(std::stop_token)> body);

// Requests every spawned task to stop and waits for all of them. Called once when the event
// loop has ended, before the shared state goes away.
void stop_all_tasks();

// Sleeps for `d` unless a stop is requested first; false when stopped.
bool sleep_for(std::stop_token stop, std::chrono::milliseconds d);

// Runs `work` on a blocking thread and waits for its result. Failing to start the thread
// answers that failure's text as an error.
template <class F>
auto run_blocking(F&& work) -> decltype(work()) {
  using R = decltype(work());
  static_assert(std::is_same_v<R, Result<typename R::value_type>>, "work answers a Result");
  std::optional<R> result;
  try {
    std::thread t([&] { result.emplace(work()); });
    t.join();
  } catch (const std::system_error& e) {
    return fail(e.what());
  }
  return std::move(*result);
}

}  // namespace tovrel
