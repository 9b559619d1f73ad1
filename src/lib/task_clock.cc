/*
 * Implements the task clock on the standard clocks and the stop-aware sleep, as one stateless
 * object shared by its callers.
 */
#include "lib/task_clock.h"

#include "lib/tasks.h"

namespace tovrel {
namespace {

class SystemClock final : public TaskClock {
 public:
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  std::chrono::system_clock::time_point wall_now() override { return std::chrono::system_clock::now(); }
  // The qualified name is needed: a plain sleep_for would find this member and call itself without
  // end.
  bool sleep_for(std::stop_token stop, std::chrono::milliseconds d) override { return tovrel::sleep_for(stop, d); }
};

}  // namespace

std::shared_ptr<TaskClock> system_task_clock() {
  // Built on the first call; the language makes this safe when threads race.
  static const auto clock = std::make_shared<SystemClock>();
  return clock;
}

}  // namespace tovrel
