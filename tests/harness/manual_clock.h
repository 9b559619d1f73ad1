// A clock for the background loops that a test drives: every wait is recorded and passes at
// once (the clock moves on by it), up to a number of waits after which the loop is told to
// stop. Monotonic and wall-clock time move together.
#pragma once

#include <chrono>
#include <climits>
#include <mutex>
#include <vector>

#include "lib/task_clock.h"

namespace tovrel::testing {

class ManualClock : public TaskClock {
 public:
  explicit ManualClock(std::chrono::system_clock::time_point wall_start = std::chrono::system_clock::now(),
                       int waits_allowed = INT_MAX)
      : wall_start_(wall_start), waits_left_(waits_allowed) {}

  std::chrono::steady_clock::time_point now() override {
    std::lock_guard lock(mu_);
    return steady_start_ + elapsed_;
  }
  std::chrono::system_clock::time_point wall_now() override {
    std::lock_guard lock(mu_);
    return wall_start_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(elapsed_);
  }
  bool sleep_for(std::stop_token stop, std::chrono::milliseconds d) override {
    std::lock_guard lock(mu_);
    waits_.push_back(d);
    if (waits_left_ <= 0 || stop.stop_requested()) return false;
    --waits_left_;
    elapsed_ += d;
    return true;
  }

  // Time that passes without a wait, as work takes it.
  void advance(std::chrono::steady_clock::duration d) {
    std::lock_guard lock(mu_);
    elapsed_ += d;
  }
  // Every wait asked for, the refused last one included.
  std::vector<std::chrono::milliseconds> waits() const {
    std::lock_guard lock(mu_);
    return waits_;
  }

 private:
  mutable std::mutex mu_;
  const std::chrono::steady_clock::time_point steady_start_ = std::chrono::steady_clock::now();
  const std::chrono::system_clock::time_point wall_start_;
  std::chrono::steady_clock::duration elapsed_{};  // guarded by mu_
  int waits_left_;                                 // guarded by mu_
  std::vector<std::chrono::milliseconds> waits_;   // guarded by mu_
};

}  // namespace tovrel::testing
