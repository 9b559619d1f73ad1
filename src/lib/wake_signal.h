// A wake signal that keeps one pending wake-up: notify() wakes a waiter, or is stored and ends
// the next wait at once; several notifications before a wait collapse into one.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace tovrel {

class WakeSignal {
 public:
  void notify() {
    {
      std::lock_guard lock(mu_);
      pending_ = true;
    }
    cv_.notify_all();
  }

  // Waits until notified, `timeout` passed or a stop is requested; true when woken by a
  // notification (which is then consumed).
  bool wait_for(std::chrono::milliseconds timeout, std::stop_token stop = {}) {
    std::unique_lock lock(mu_);
    const bool woken = cv_.wait_for(lock, stop, timeout, [&] { return pending_; });
    pending_ = false;
    return woken;
  }

 private:
  std::mutex mu_;
  std::condition_variable_any cv_;
  bool pending_ = false;  // guarded by mu_
};

}  // namespace tovrel
