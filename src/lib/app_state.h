// The process-wide shared state that every command and task receives. Built once per process
// by the start-up sequence and kept until exit.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "db/handle.h"
#include "engine/handle.h"
#include "engine/status.h"
#include "lib/wake_signal.h"
#include "platform/app_handle.h"

namespace tovrel {

// A cell that is set once and then read without a lock from any thread.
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

struct AppState {
  AppState(std::shared_ptr<db::DbHandle> writer, std::shared_ptr<db::DbHandle> reader)
      : db(std::move(writer)), db_reader(std::move(reader)) {}

  // Constant after construction.
  const std::shared_ptr<db::DbHandle> db;         // the writer; every write goes through it
  const std::shared_ptr<db::DbHandle> db_reader;  // read-only (query_only)
  const std::shared_ptr<WakeSignal> outbox_wake = std::make_shared<WakeSignal>();

  // Empty until the start-up sequence stores the handle; events emitted before are dropped.
  SetOnce<platform::AppHandle> app;

  // What start_engine runs for an account; set once before the first engine starts.
  engine::EngineTask engine_task;
  // Serialises start_engine and stop_engine, so one account never has two engines; held
  // across the wait for a stopping engine, which engines_mu never is.
  std::mutex engines_lifecycle_mu;
  std::mutex engines_mu;
  std::unordered_map<std::int64_t, engine::EngineHandle> engines;  // guarded by engines_mu

  std::mutex statuses_mu;
  std::unordered_map<std::int64_t, engine::SyncStatus> statuses;  // guarded by statuses_mu
};

// Sends `mail-changed` once the application handle is set; before that it does nothing.
void emit_mail_changed(AppState& state);

}  // namespace tovrel
