// Ending a thread's network waits from another thread. The thread that owns a session (an
// engine, say) names a file descriptor (an eventfd that its stop request makes readable); from
// then on every wait of that thread's connections for the server (connect, TLS, reads, writes,
// IDLE)
// also ends when it becomes readable, and fails with "the connection was stopped". Nothing
// else has to be handed down, since a session is never shared between threads.
#pragma once

namespace tovrel::net {

class CancelScope {
 public:
  explicit CancelScope(int fd);
  ~CancelScope();
  CancelScope(const CancelScope&) = delete;
  CancelScope& operator=(const CancelScope&) = delete;

 private:
  int previous_;
};

// This thread's cancel descriptor; -1 when none is set.
int cancel_fd();

inline constexpr const char* kStopped = "the connection was stopped";

}  // namespace tovrel::net
