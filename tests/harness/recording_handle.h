// An application handle for tests: it records every event the back end sends to the page and
// every request to show the main window, from any thread, and reports the main window's focus
// as the test sets it. Work for the main thread is held until the test runs it on its own
// thread (run_main_work), which then stands for the main thread.
#pragma once

#include <functional>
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

  void show_main_window() override {
    std::lock_guard lock(mu_);
    ++shown_;
  }
  void run_on_main(std::function<void()> work) override {
    std::lock_guard lock(mu_);
    main_work_.push_back(std::move(work));
  }

  // Runs the held main-thread work on the calling thread; answers how many were run.
  std::size_t run_main_work() {
    std::vector<std::function<void()>> work;
    {
      std::lock_guard lock(mu_);
      work.swap(main_work_);
    }
    for (auto& w : work) w();
    return work.size();
  }
  std::size_t main_work_held() const {
    std::lock_guard lock(mu_);
    return main_work_.size();
  }
  int times_shown() const {
    std::lock_guard lock(mu_);
    return shown_;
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
  std::vector<std::function<void()>> main_work_;
  int shown_ = 0;
};

}  // namespace tovrel::testing
