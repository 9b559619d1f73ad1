/*
 * Runs a test's child programs from start to exit and asks the session bus and the X display about
 * them. The constructor forks, and wait() collects the exit and keeps it in status_; terminate(),
 * running() and the destructor all build on wait(), so a child is reaped once and not signalled
 * after that. The bus and window questions run command-line tools and read their output, answering
 * as for "not there" when a tool fails. A caller usually polls such a question through
 * wait_until().
 */
#include "harness/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>

extern char** environ;

namespace tovrel::testing {

ChildProcess::ChildProcess(std::vector<std::string> argv, std::map<std::string, std::string> env,
                           std::optional<std::filesystem::path> output) {
  // Build everything before fork: only async-signal-safe calls happen in the child.
  std::map<std::string, std::string> merged;
  // Splits at the first '=', so a value may itself contain one.
  for (char** e = environ; *e != nullptr; ++e) {
    std::string kv(*e);
    auto eq = kv.find('=');
    if (eq != std::string::npos) merged[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (auto& [k, v] : env) {
    if (v.empty())
      merged.erase(k);
    else
      merged[k] = v;
  }
  std::vector<std::string> env_strings;
  for (auto& [k, v] : merged) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp, args;
  // These are pointers into the strings of env_strings and argv, so both vectors must be complete
  // first: growing one moves its strings and would leave the pointers dangling.
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  for (auto& s : argv) args.push_back(s.data());
  args.push_back(nullptr);
  int out_fd = -1;
  // O_APPEND lets several children write to one file in turn. O_CLOEXEC closes this descriptor at
  // execve, while the copies dup2 makes on 1 and 2 stay open.
  if (output) out_fd = ::open(output->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);

  pid_ = fork();
  if (pid_ == 0) {
    if (out_fd >= 0) {
      dup2(out_fd, 1);
      dup2(out_fd, 2);
    }
    // execve does not search PATH, so argv[0] must be a path to the program. If it fails, _exit
    // leaves without running the parent's exit handlers or flushing its copied stdio buffers, and
    // the parent sees code 127.
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  if (out_fd >= 0) ::close(out_fd);
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !status_) terminate(std::chrono::seconds(5));
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
  // Once reaped, the pid may be given to another process, so the stored result is returned and the
  // pid is not asked again.
  if (status_) return status_;
  auto until = std::chrono::steady_clock::now() + timeout;
  while (true) {
    int st = 0;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      // A child ended by SIGKILL (9) gives 128 + 9 = 137.
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      return status_;
    }
    // The deadline is checked after waitpid, so a timeout of 0 still looks once; running() relies
    // on that.
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::optional<int> ChildProcess::terminate(std::chrono::milliseconds timeout) {
  if (status_) return status_;
  kill(pid_, SIGTERM);
  if (auto code = wait(timeout)) return code;
  kill(pid_, SIGKILL);
  wait(std::chrono::seconds(5));
  // No value tells the caller that SIGTERM was not enough. The last wait() has still reaped the
  // child, and a later wait() returns its stored code.
  return std::nullopt;
}

bool ChildProcess::running() { return !wait(std::chrono::milliseconds(0)).has_value(); }

bool wait_until(const std::function<bool()>& ready, std::chrono::milliseconds timeout) {
  auto until = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < until) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // A last look after the deadline, so the condition is tested at least once even with a timeout
  // of 0.
  return ready();
}

std::map<std::string, std::string> program_environment(const std::filesystem::path& home) {
  return {{"HOME", home.string()},
          {"XDG_DATA_HOME", (home / "data").string()},
          {"XDG_CACHE_HOME", (home / "cache").string()},
          {"XDG_CONFIG_HOME", (home / "config").string()},
          {"GDK_BACKEND", "x11"},
          {"NO_AT_BRIDGE", "1"}};
}

namespace {

// What a gdbus call on the bus itself printed; empty when it failed.
std::string ask_bus(const std::string& method, const std::string& name) {
  const std::string command =
      "gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus "
      "--method org.freedesktop.DBus." +
      method + " '" + name + "' 2>/dev/null";
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return "";
  char buf[128] = {};
  const std::size_t n = std::fread(buf, 1, sizeof buf - 1, p);
  ::pclose(p);
  return std::string(buf, n);
}

}  // namespace

pid_t bus_name_owner_pid(const std::string& name) {
  const std::string answer = ask_bus("GetConnectionUnixProcessID", name);  // "(uint32 1234,)"
  const auto at = answer.find("uint32 ");
  if (at == std::string::npos) return -1;
  // Skips the 7 characters of "uint32 "; strtol then stops at the comma, so "(uint32 1234,)" gives
  // 1234.
  return static_cast<pid_t>(std::strtol(answer.c_str() + at + 7, nullptr, 10));
}

bool window_viewable(const std::string& title) {
  // xwininfo finds the window by its exact name; a title with a quote is not one we look for.
  if (title.find('\'') != std::string::npos) return false;
  FILE* p = ::popen(("xwininfo -name '" + title + "' 2>/dev/null").c_str(), "r");
  if (p == nullptr) return false;
  std::string out;
  char buf[512];
  // Reads to the end of the output, since the map state may lie beyond the first 512 bytes.
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  ::pclose(p);
  return out.find("Map State: IsViewable") != std::string::npos;
}

bool bus_name_taken(const std::string& name) { return ask_bus("NameHasOwner", name).find("true") != std::string::npos; }

}  // namespace tovrel::testing
