// The updater's process-wide state and the status record the interface follows.
//
// UpdateStatus, as the `update` event and the update commands send it, keys in this order:
//   {"ready": "0.1.34" or null, "state": "idle"|"checking"|"downloading"|"uptodate"|"error",
//    "message": the error text of the last failed check or download, or null}
// A downloaded update leaves the state at idle with `ready` set.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/task_clock.h"
#include "platform/app_handle.h"
#include "updater/service.h"

namespace tovrel::updater {

enum class UpdateState { kIdle, kChecking, kDownloading, kUpToDate, kError };

struct UpdateStatus {
  std::optional<std::string> ready;
  UpdateState state = UpdateState::kIdle;
  std::optional<std::string> message;
  bool operator==(const UpdateStatus&) const = default;
};

std::string_view state_name(UpdateState state);
nlohmann::ordered_json status_json(const UpdateStatus& status);

// A downloaded update: its record and the archive's bytes exactly as they verified.
struct PendingUpdate {
  UpdateRecord record;
  std::vector<unsigned char> archive;
};

// What installing needs of the shell, on the main thread.
struct ShellHooks {
  std::function<void()> save_placement;  // size, position and maximized state of the windows
  // Ends the program and starts `program` in its place.
  std::function<void(const std::filesystem::path& program)> restart;
};

struct UpdaterState {
  // A build without a manifest address or key starts in the state error with the message
  // "Updates are not set up in this build.", so the interface says so from the start.
  UpdaterState(UpdateConfig config, std::shared_ptr<platform::AppHandle> app, std::shared_ptr<TaskClock> clock,
               ShellHooks shell);

  // Constant after construction.
  const UpdateConfig config;
  const std::shared_ptr<platform::AppHandle> app;  // receives the `update` events; may be null
  const std::shared_ptr<TaskClock> clock;
  const ShellHooks shell;

  std::mutex current_mu;
  UpdateStatus current;  // guarded by current_mu
  std::mutex ready_mu;
  std::optional<PendingUpdate> ready_update;  // guarded by ready_mu
  // Held for the whole of one check; a second check does not wait for it (try_lock).
  std::mutex busy;
  std::mutex last_check_mu;
  std::optional<std::chrono::steady_clock::time_point> last_check;  // guarded by last_check_mu
};

bool updates_configured(const UpdateConfig& config);

UpdateStatus get_update_status(UpdaterState& st);
// Sends `update` with the status; nothing without an application handle.
void emit_update_status(UpdaterState& st, const UpdateStatus& status);

}  // namespace tovrel::updater
