/*
 * Holds the status that the updater shares between threads, and turns it into the JSON sent to the
 * interface. Readers get a copy taken under the lock, so they can use it without holding anything.
 */
#include "updater/updater_state.h"

namespace tovrel::updater {

std::string_view state_name(UpdateState state) {
  switch (state) {
    case UpdateState::kIdle:
      return "idle";
    case UpdateState::kChecking:
      return "checking";
    case UpdateState::kDownloading:
      return "downloading";
    case UpdateState::kUpToDate:
      return "uptodate";
    case UpdateState::kError:
      return "error";
  }
  // Reached only by a value outside the enumerators; having no default case lets the compiler warn
  // when a new state lacks a name.
  return "idle";
}

nlohmann::ordered_json status_json(const UpdateStatus& status) {
  nlohmann::ordered_json out;
  // Missing texts are written as null, so the key is present in every record.
  out["ready"] = status.ready ? nlohmann::ordered_json(*status.ready) : nlohmann::ordered_json(nullptr);
  out["state"] = state_name(status.state);
  out["message"] = status.message ? nlohmann::ordered_json(*status.message) : nlohmann::ordered_json(nullptr);
  return out;
}

bool updates_configured(const UpdateConfig& config) {
  return !config.manifest_url.empty() && !config.public_key.empty();
}

UpdaterState::UpdaterState(UpdateConfig cfg, std::shared_ptr<platform::AppHandle> handle,
                           std::shared_ptr<TaskClock> clk, ShellHooks hooks)
    : config(std::move(cfg)), app(std::move(handle)), clock(std::move(clk)), shell(std::move(hooks)) {
  // Tests the member, because `cfg` has been moved from. No lock is needed while the object is
  // still being constructed.
  if (!updates_configured(config))
    current = {std::nullopt, UpdateState::kError, "Updates are not set up in this build."};
}

UpdateStatus get_update_status(UpdaterState& st) {
  std::lock_guard lock(st.current_mu);
  return st.current;
}

void emit_update_status(UpdaterState& st, const UpdateStatus& status) {
  if (st.app) st.app->emit("update", status_json(status));
}

}  // namespace tovrel::updater
