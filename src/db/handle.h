// The store's two connection handles and the write lock.
//
// All writes of the whole program go through the writer handle, one holder at a time: take
// lock_db(), use the connection through the guard, and let the guard go. A writer guard held
// 300 ms or longer is logged with the place that took it. The reader handle is read-only
// (query_only) and has its own mutex, so lists keep answering while a long write runs.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <source_location>

#include "db/checkpointer.h"
#include "db/connection.h"
#include "lib/error.h"
#include "lib/task_clock.h"

namespace tovrel::db {

// One SQLite connection behind a mutex, shared by reference count.
class DbHandle {
 public:
  explicit DbHandle(Connection conn) : conn_(std::move(conn)) {}
  // The writer of the database at `path`: its WAL is checkpointed on a thread of its own
  // (checkpointer.h), not inside the commits that hold the write lock.
  DbHandle(Connection conn, const std::filesystem::path& path)
      : conn_(std::move(conn)), checkpointer_(std::make_unique<Checkpointer>(conn_.raw(), path)) {}

  // The longest a writer guard has held this handle since it was made or last asked with
  // `reset`; the benchmarks report it.
  std::chrono::microseconds longest_hold(bool reset = false) {
    return std::chrono::microseconds(reset ? longest_hold_us_.exchange(0) : longest_hold_us_.load());
  }

  // Tests: the clock hold times are measured with, so a slow holder needs no real waiting.
  // Set before the handle is shared; nullptr (the default) is the steady clock.
  void use_clock(TaskClock* clock) { clock_ = clock; }

 private:
  friend class DbWriteGuard;
  std::mutex mu_;
  Connection conn_;  // guarded by mu_
  std::atomic<std::int64_t> longest_hold_us_{0};
  TaskClock* clock_ = nullptr;                  // constant once shared
  std::unique_ptr<Checkpointer> checkpointer_;  // watches conn_, so it goes first
};

// The held mutex of a DbHandle. Its release logs a slow writer hold and rolls back any
// transaction its holder left open, so no holder ever commits another's half-done work.
class DbWriteGuard {
 public:
  DbWriteGuard(DbHandle& handle, std::optional<std::source_location> where);
  DbWriteGuard(DbWriteGuard&&) = delete;
  DbWriteGuard& operator=(DbWriteGuard&&) = delete;
  ~DbWriteGuard();

  Connection& conn() { return handle_.conn_; }
  Connection* operator->() { return &handle_.conn_; }

 private:
  DbHandle& handle_;
  std::unique_lock<std::mutex> lock_;
  std::optional<std::source_location> where_;    // absent for reader guards
  std::chrono::steady_clock::time_point since_;  // taken after any wait

  std::chrono::steady_clock::time_point now() const {
    return handle_.clock_ != nullptr ? handle_.clock_->now() : std::chrono::steady_clock::now();
  }
};

// Waits for the writer's mutex; the caller's file and line are kept for the slow-hold report.
[[nodiscard]] inline DbWriteGuard lock_db(DbHandle& db, std::source_location where = std::source_location::current()) {
  return DbWriteGuard(db, where);
}
// The same on the reader handle, without a location and without the slow-hold report.
[[nodiscard]] inline DbWriteGuard lock_db_reader(DbHandle& db) { return DbWriteGuard(db, std::nullopt); }

// The hold time at which a writer guard is reported.
inline constexpr std::chrono::milliseconds kSlowHold{300};

// Opens the writer connection: WAL journal, synchronous NORMAL, busy timeout 5000 ms, its
// checkpoints on a thread of their own.
Result<std::shared_ptr<DbHandle>> open_writer(const std::filesystem::path& db_path);
// Opens the reader connection: busy timeout 5000 ms and query_only, so any write fails, and a
// page cache of 64 MiB.
Result<std::shared_ptr<DbHandle>> open_reader(const std::filesystem::path& db_path);

}  // namespace tovrel::db
