#include "engine/registry.h"

#include <optional>
#include <vector>

namespace tovrel::engine {
namespace {

// Ends one engine that is no longer registered and waits for its thread.
void finish(EngineHandle handle) {
  if (!handle.task.joinable()) return;
  handle.task.request_stop();
  handle.wake->notify();  // ends a wait at once
  if (handle.task.get_id() == std::this_thread::get_id()) {
    handle.task.detach();  // an engine stopping itself ends when it returns
  } else {
    handle.task.join();
  }
}

// Unregisters the account's engine; the caller holds engines_lifecycle_mu.
void stop_locked(AppState& state, std::int64_t account) {
  std::optional<EngineHandle> old;
  {
    std::lock_guard lock(state.engines_mu);
    if (auto it = state.engines.find(account); it != state.engines.end()) {
      old = std::move(it->second);
      state.engines.erase(it);
    }
  }
  if (old) finish(std::move(*old));
  // After the engine has ended, so a last status of the old engine cannot linger.
  std::lock_guard lock(state.statuses_mu);
  state.statuses.erase(account);
}

}  // namespace

void start_engine(const std::shared_ptr<AppState>& state, std::int64_t account) {
  std::lock_guard lifecycle(state->engines_lifecycle_mu);
  stop_locked(*state, account);

  EngineHandle handle;
  if (state->engine_task) {
    handle.task = std::jthread([task = state->engine_task, state, account, wake = handle.wake,
                                full = handle.full_sync](std::stop_token stop) {
      task(state, account, wake, full, stop);
    });
  }
  std::lock_guard lock(state->engines_mu);
  state->engines.insert_or_assign(account, std::move(handle));
}

void stop_engine(AppState& state, std::int64_t account) {
  std::lock_guard lifecycle(state.engines_lifecycle_mu);
  stop_locked(state, account);
}

void wake_engine(AppState& state, std::int64_t account, bool full) {
  std::lock_guard lock(state.engines_mu);
  auto it = state.engines.find(account);
  if (it == state.engines.end()) return;
  if (full) it->second.full_sync->store(true, std::memory_order_seq_cst);
  it->second.wake->notify();
}

void stop_all_engines(AppState& state) {
  std::lock_guard lifecycle(state.engines_lifecycle_mu);
  std::vector<EngineHandle> all;
  {
    std::lock_guard lock(state.engines_mu);
    for (auto& [id, handle] : state.engines) all.push_back(std::move(handle));
    state.engines.clear();
  }
  // Ask all to stop first, so they wind down together rather than one after the other.
  for (auto& h : all) {
    if (h.task.joinable()) {
      h.task.request_stop();
      h.wake->notify();
    }
  }
  for (auto& h : all) finish(std::move(h));
}

}  // namespace tovrel::engine
