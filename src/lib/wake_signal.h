// A wake signal that keeps one pending wake-up: notify() wakes a waiter, or is stored and ends
// the next wait at once; several notifications before a wait collapse into one.
//
// Besides the condition-variable wait, the signal is also readable as an eventfd, so that a
// thread blocked in poll() on a socket (an IMAP IDLE) can be woken at once: poll fd() beside
// the socket and call consume() when it becomes readable.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace tovrel {

class WakeSignal {
 public:
  WakeSignal();
  ~WakeSignal();
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;

  void notify();

  // Waits until notified, `timeout` passed or a stop is requested; true when woken by a
  // notification (which is then consumed).
  bool wait_for(std::chrono::milliseconds timeout, std::stop_token stop = {});

  // Takes a pending notification without waiting; true when there was one.
  bool consume();

  // Readable while a notification is pending; -1 when no eventfd could be made (then only
  // the condition-variable wait works).
  int fd() const { return fd_; }

 private:
  void drain_fd();

  std::mutex mu_;
  std::condition_variable_any cv_;
  bool pending_ = false;  // guarded by mu_
  const int fd_;
};

}  // namespace tovrel
