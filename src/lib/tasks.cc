#include "lib/tasks.h"

#include <condition_variable>
#include <mutex>
#include <vector>

#include "lib/log.h"

namespace tovrel {
namespace {

std::mutex g_tasks_mu;
std::vector<std::jthread> g_tasks;  // guarded by g_tasks_mu

}  // namespace

void spawn_task(std::string name, std::function<void(std::stop_token)> body) {
  std::lock_guard lock(g_tasks_mu);
  try {
    g_tasks.emplace_back([body = std::move(body)](std::stop_token stop) { body(stop); });
  } catch (const std::system_error& e) {
    log::error(log::kLib, "could not start {}: {}", name, e.what());
  }
}

void stop_all_tasks() {
  std::vector<std::jthread> tasks;
  {
    std::lock_guard lock(g_tasks_mu);
    tasks.swap(g_tasks);
  }
  for (auto& t : tasks) t.request_stop();
  tasks.clear();  // joins
}

bool sleep_for(std::stop_token stop, std::chrono::milliseconds d) {
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lock(mu);
  // The stop-aware wait answers its predicate, which never holds here, so whether the wait
  // ended early is the stop token's to say.
  cv.wait_for(lock, stop, d, [] { return false; });
  return !stop.stop_requested();
}

}  // namespace tovrel
