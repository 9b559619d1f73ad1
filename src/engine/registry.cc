/*
 * Runs at most one engine thread per account and keeps the last status reported for it. start,
 * stop and stop_all take lifecycle_mu_ first and hold it through the join, but release mu_ before
 * joining, so wake and accounts need not wait for a stopping engine. An engine whose task returns
 * by itself stays registered until one of those three removes it.
 */
#include "engine/registry.h"

#include <algorithm>
#include <optional>

namespace tovrel::engine {

Registry::~Registry() { stop_all(); }

void Registry::set_task(EngineTask task) {
  std::lock_guard lock(mu_);
  task_ = std::move(task);
}

void Registry::finish(Engine engine) {
  if (!engine.task.joinable()) return;
  // Requested before the notify, so the wait it ends finds the token already set.
  engine.task.request_stop();
  engine.wake->notify();  // ends a wait at once
  // Joining the calling thread would throw. Once detached, it lives on the shared pointers its
  // lambda captured, not on this Engine.
  if (engine.task.get_id() == std::this_thread::get_id()) {
    engine.task.detach();  // an engine stopping itself ends when it returns
  } else {
    engine.task.join();
  }
}

void Registry::stop_locked(std::int64_t account) {
  std::optional<Engine> old;
  {
    std::lock_guard lock(mu_);
    if (auto it = engines_.find(account); it != engines_.end()) {
      // Moved out so that finish can join without mu_, which the ending engine may itself need.
      old = std::move(it->second);
      engines_.erase(it);
    }
  }
  if (old) finish(std::move(*old));
  // After the engine has ended, so a last status of the old engine cannot linger.
  std::lock_guard lock(statuses_mu_);
  statuses_.erase(account);
}

void Registry::start(std::int64_t account) {
  std::lock_guard lifecycle(lifecycle_mu_);
  stop_locked(account);

  Engine engine;
  std::lock_guard lock(mu_);
  if (task_) {
    // The lambda owns copies, so a later set_task does not affect a running engine.
    engine.task = std::jthread([task = task_, account, wake = engine.wake,
                                full = engine.full_sync](std::stop_token stop) { task(account, wake, full, stop); });
  }
  engines_.insert_or_assign(account, std::move(engine));
}

void Registry::stop(std::int64_t account) {
  std::lock_guard lifecycle(lifecycle_mu_);
  stop_locked(account);
}

void Registry::stop_all() {
  std::lock_guard lifecycle(lifecycle_mu_);
  std::vector<Engine> all;
  {
    std::lock_guard lock(mu_);
    for (auto& [id, engine] : engines_) all.push_back(std::move(engine));
    engines_.clear();
  }
  // Ask all to stop first, so they wind down together rather than one after the other.
  for (auto& e : all) {
    if (e.task.joinable()) {
      e.task.request_stop();
      e.wake->notify();
    }
  }
  for (auto& e : all) finish(std::move(e));
}

void Registry::wake(std::int64_t account, bool full) {
  std::lock_guard lock(mu_);
  auto it = engines_.find(account);
  if (it == engines_.end()) return;
  // Stored before the notify, so the woken engine sees the flag.
  if (full) it->second.full_sync->store(true, std::memory_order_seq_cst);
  it->second.wake->notify();
}

void Registry::wake_all(bool full) {
  std::lock_guard lock(mu_);
  for (auto& [id, engine] : engines_) {
    if (full) engine.full_sync->store(true, std::memory_order_seq_cst);
    engine.wake->notify();
  }
}

std::vector<std::int64_t> Registry::accounts() const {
  std::lock_guard lock(mu_);
  std::vector<std::int64_t> out;
  for (const auto& [id, engine] : engines_) out.push_back(id);
  return out;
}

void Registry::set_status(std::int64_t account, std::string_view state, std::uint32_t done, std::uint32_t total,
                          std::string_view message) {
  SyncStatus s{
      .acc = account, .state = std::string(state), .done = done, .total = total, .message = std::string(message)};
  {
    std::lock_guard lock(statuses_mu_);
    statuses_[account] = s;
  }
  // Sent after the lock is released, so a slow emit does not block statuses(). Without a handle
  // the status is only stored.
  if (platform::AppHandle* app = app_.get()) app->emit("status", sync_status_to_json(s));
}

std::vector<SyncStatus> Registry::statuses() const {
  std::vector<SyncStatus> out;
  {
    std::lock_guard lock(statuses_mu_);
    for (const auto& [id, s] : statuses_) out.push_back(s);
  }
  std::sort(out.begin(), out.end(), [](const SyncStatus& a, const SyncStatus& b) { return a.acc < b.acc; });
  return out;
}

}  // namespace tovrel::engine
