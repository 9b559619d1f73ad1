/*
 * Runs queued functions on a fixed set of threads that share one queue, one mutex and one
 * condition variable. The pool is a function-local static, built by the first call that needs it,
 * and work pushed after a stop is dropped.
 */
#include "lib/worker_pool.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace tovrel {
namespace {

class Pool {
 public:
  Pool() {
    // hardware_concurrency() may answer 0, which becomes 4; 32 becomes 16.
    const unsigned n = std::clamp(std::thread::hardware_concurrency(), 4u, 16u);
    for (unsigned i = 0; i < n; ++i) threads_.emplace_back([this](std::stop_token stop) { loop(stop); });
  }
  ~Pool() { stop(); }

  void push(std::function<void()> work) {
    {
      std::lock_guard lock(mu_);
      if (stopped_) return;
      queue_.push_back(std::move(work));
    }
    cv_.notify_one();
  }

  void stop() {
    {
      std::lock_guard lock(mu_);
      stopped_ = true;
      queue_.clear();
    }
    // Must not run on a worker, which would then join itself.
    for (auto& t : threads_) t.request_stop();
    cv_.notify_all();
    threads_.clear();  // joins
  }

 private:
  void loop(std::stop_token stop) {
    while (true) {
      std::function<void()> work;
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, stop, [&] { return !queue_.empty(); });
        if (queue_.empty()) return;  // stopped
        work = std::move(queue_.front());
        queue_.pop_front();
      }
      // Runs without the lock, so other workers can take work meanwhile.
      work();
    }
  }

  std::mutex mu_;
  std::condition_variable_any cv_;
  std::deque<std::function<void()>> queue_;  // guarded by mu_
  bool stopped_ = false;                     // guarded by mu_
  std::vector<std::jthread> threads_;
};

Pool& pool() {
  static Pool p;
  return p;
}

}  // namespace

void run_on_worker(std::function<void()> work) { pool().push(std::move(work)); }

void stop_workers() { pool().stop(); }

}  // namespace tovrel
