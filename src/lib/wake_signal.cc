/*
 * Pairs a flag under a mutex with an eventfd, so one notification can end either a
 * condition-variable wait or a poll(). The flag decides what the callers are told, and taking it
 * also empties the descriptor, which would otherwise stay readable.
 */
#include "lib/wake_signal.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace tovrel {

WakeSignal::WakeSignal() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

WakeSignal::~WakeSignal() {
  if (fd_ >= 0) ::close(fd_);
}

void WakeSignal::notify() {
  {
    // Setting the flag under the lock keeps a waiter from missing it between its check and its
    // sleep.
    std::lock_guard lock(mu_);
    pending_ = true;
  }
  cv_.notify_all();
  if (fd_ >= 0) {
    const std::uint64_t one = 1;
    (void)::write(fd_, &one, sizeof one);  // a full counter already means "pending"
  }
}

void WakeSignal::drain_fd() {
  if (fd_ < 0) return;
  std::uint64_t count = 0;
  (void)::read(fd_, &count, sizeof count);  // non-blocking: nothing to read is fine
}

bool WakeSignal::wait_for(std::chrono::milliseconds timeout, std::stop_token stop) {
  std::unique_lock lock(mu_);
  const bool woken = cv_.wait_for(lock, stop, timeout, [&] { return pending_; });
  if (woken) {
    pending_ = false;
    drain_fd();
  }
  return woken;
}

bool WakeSignal::consume() {
  std::lock_guard lock(mu_);
  const bool was = pending_;
  pending_ = false;
  drain_fd();
  return was;
}

}  // namespace tovrel
