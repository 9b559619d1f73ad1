// An application handle for tests: it records every event the back end sends to the page,
// from any thread, and reports the main window's focus as the test sets it.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/app_handle.h"

namespace tovrel::testing {

class RecordingHandle : public platform::AppHandle {
 public:
  using Event = std::pair<std::string, nlohmann::ordered_json>;

  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    std::lock_guard lock(mu_);
    events_.emplace_back(std::string(event), payload);
  }
  std::optional<bool> main_window_focused() const override {
    std::lock_guard lock(mu_);
    return focused_;
  }

  void set_focused(std::optional<bool> focused) {
    std::lock_guard lock(mu_);
    focused_ = focused;
  }
  std::vector<Event> events() const {
    std::lock_guard lock(mu_);
    return events_;
  }
  // The events' names in the order sent.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : events()) out.push_back(e.first);
    return out;
  }
  void clear() {
    std::lock_guard lock(mu_);
    events_.clear();
  }

 private:
  mutable std::mutex mu_;
  std::vector<Event> events_;
  std::optional<bool> focused_;
};

}  // namespace tovrel::testing
