// A wake signal that keeps one pending wake-up: notify() wakes a waiter, or is stored and ends
// the next wait at once; several notifications before a wait collapse into one.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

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

  // Waits until notified or `timeout` passed; true when woken by a notification.
  bool wait_for(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    bool woken = cv_.wait_for(lock, timeout, [&] { return pending_; });
    pending_ = false;
    return woken;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool pending_ = false;  // guarded by mu_
};

}  // namespace tovrel
