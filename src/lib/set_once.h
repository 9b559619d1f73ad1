// A cell that is set once and then read without a lock from any thread.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

namespace tovrel {

template <class T>
class SetOnce {
 public:
  // Stores `value` unless a value is already set; answers whether this call set it.
  bool set(std::shared_ptr<T> value) {
    std::lock_guard lock(mu_);
    if (ready_.load(std::memory_order_relaxed)) return false;
    value_ = std::move(value);
    ready_.store(true, std::memory_order_release);
    return true;
  }
  // The value, or nullptr while unset.
  T* get() const { return ready_.load(std::memory_order_acquire) ? value_.get() : nullptr; }

 private:
  std::mutex mu_;
  std::atomic<bool> ready_{false};
  std::shared_ptr<T> value_;  // written once under mu_, before ready_ is published
};

}  // namespace tovrel
