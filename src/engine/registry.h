// The engine registry: at most one engine per account, each a thread of its own reached
// through its wake signal and full-sync flag, and the last sync status of each. Saving an
// account restarts its engine, deleting it stops it, and user actions wake it. Every method
// may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/status.h"
#include "lib/wake_signal.h"
#include "platform/app_handle.h"

namespace tovrel::engine {

// The work of one account's engine, run on a thread of its own. It returns soon after its
// stop token is requested (it checks at every wait and between server exchanges, never inside
// an open transaction) or when its account is gone.
using EngineTask = std::function<void(std::int64_t account, std::shared_ptr<WakeSignal> wake,
                                      std::shared_ptr<std::atomic<bool>> full_sync, std::stop_token stop)>;

class Registry {
 public:
  // Statuses are sent to the page through `app` once its handle is set; the slot outlives
  // the registry.
  explicit Registry(const platform::AppSlot& app) : app_(app) {}
  // Stops every engine still running.
  ~Registry();
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // What start() runs for an account; set before the first start. Without a task, start()
  // registers the account with no thread (tests of the registry alone).
  void set_task(EngineTask task);

  // Stops the account's engine, if any, waits for it to end, then starts a new one with a new
  // wake signal and a set full-sync flag.
  void start(std::int64_t account);
  // Ends the account's engine and waits for it, then removes its status. Not an error when the
  // account has none.
  void stop(std::int64_t account);
  // Stops every engine; called when the program ends.
  void stop_all();

  // Sets the full-sync flag when `full`, then wakes the engine; nothing without an engine.
  void wake(std::int64_t account, bool full);
  // wake() for every registered engine.
  void wake_all(bool full);

  // The accounts that have an engine, in no particular order.
  std::vector<std::int64_t> accounts() const;

  // Stores the account's status, replacing its previous one, and sends it as `status`.
  void set_status(std::int64_t account, std::string_view state, std::uint32_t done, std::uint32_t total,
                  std::string_view message);
  // The current statuses, sorted by account.
  std::vector<SyncStatus> statuses() const;

 private:
  struct Engine {
    // Wakes the engine's wait, or is kept and ends its next wait at once.
    std::shared_ptr<WakeSignal> wake = std::make_shared<WakeSignal>();
    // Set: the next sync round is a full round. Created set; the first round consumes it
    // without becoming full.
    std::shared_ptr<std::atomic<bool>> full_sync = std::make_shared<std::atomic<bool>>(true);
    // Empty while no engine task is installed.
    std::jthread task;
  };

  static void finish(Engine engine);
  // Unregisters the account's engine and waits for it; the caller holds lifecycle_mu_.
  void stop_locked(std::int64_t account);

  // Constant after construction.
  const platform::AppSlot& app_;

  // Serialises start, stop and stop_all, so one account never has two engines; held across
  // the wait for a stopping engine, which mu_ never is.
  std::mutex lifecycle_mu_;
  mutable std::mutex mu_;
  EngineTask task_;                                   // guarded by mu_
  std::unordered_map<std::int64_t, Engine> engines_;  // guarded by mu_

  mutable std::mutex statuses_mu_;
  std::unordered_map<std::int64_t, SyncStatus> statuses_;  // guarded by statuses_mu_
};

}  // namespace tovrel::engine
