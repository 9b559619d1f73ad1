// The clock of the background loops and throttles (the update check, the usage ping): the
// monotonic time for intervals, the wall-clock time for calendar dates, and the wait between
// passes. Production runs on the system clocks; tests hand the loops a clock of their own, so
// that a day's wait passes at once and the times are known.
#pragma once

#include <chrono>
#include <memory>
#include <stop_token>

namespace tovrel {

class TaskClock {
 public:
  virtual ~TaskClock() = default;
  virtual std::chrono::steady_clock::time_point now() = 0;
  virtual std::chrono::system_clock::time_point wall_now() = 0;
  // Waits `d` unless a stop is requested first; false when stopped.
  virtual bool sleep_for(std::stop_token stop, std::chrono::milliseconds d) = 0;
};

// The system's clocks; shared by every loop of the process.
std::shared_ptr<TaskClock> system_task_clock();

}  // namespace tovrel
