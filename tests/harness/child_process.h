// Starts a program of the test's own (the real tovrel binary, a server) with a changed
// environment, and stops it by its pid when the test ends.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tovrel::testing {

class ChildProcess {
 public:
  // `env` entries replace or add variables; an empty value removes the variable. Standard
  // output and error go to `output` when given.
  ChildProcess(std::vector<std::string> argv, std::map<std::string, std::string> env,
               std::optional<std::filesystem::path> output = std::nullopt);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Waits for the exit; the exit code (128 + signal when killed), or none on timeout.
  std::optional<int> wait(std::chrono::milliseconds timeout);
  // SIGTERM, then the wait; SIGKILL when it does not end in time.
  std::optional<int> terminate(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  bool running();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// The environment of the real program run under `home`: its own HOME and XDG folders below
// it, the X11 backend on the test's display and no accessibility bus.
std::map<std::string, std::string> program_environment(const std::filesystem::path& home);

// Whether `name` has an owner on the session bus; false also when the bus cannot be asked.
bool bus_name_taken(const std::string& name);
// The process id of `name`'s owner on the session bus; -1 when it has none or cannot be asked.
pid_t bus_name_owner_pid(const std::string& name);

// Whether a top-level window titled `title` is mapped and viewable on the test's X display.
bool window_viewable(const std::string& title);

// Polls `ready` every 20 ms until it answers true or `timeout` passed.
bool wait_until(const std::function<bool()>& ready, std::chrono::milliseconds timeout = std::chrono::seconds(20));

}  // namespace tovrel::testing
