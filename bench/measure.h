// What the benchmarks measure beside their own timers: this process's peak memory, and the
// wall time and peak memory of a command they run for comparison.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace tovrel::bench {

// The machine's load (the 1, 5 and 15 minute averages), printed beside the figures: other
// processes share its cores.
inline std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

// The peak resident set size in KiB (VmHWM), or -1 when it cannot be read.
inline long peak_rss_kb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

// Starts a new peak (Linux 4.0 and later), so that what came before does not count.
inline void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The peak memory of one stretch of a run: a new peak starts when it is made.
class PeakRss {
 public:
  PeakRss() : start_kb_((reset_peak_rss(), peak_rss_kb())) {}
  double start_mb() const { return start_kb_ / 1024.0; }     // resident at its start
  double peak_mb() const { return peak_rss_kb() / 1024.0; }  // the highest since

 private:
  long start_kb_;
};

struct CommandRun {
  double seconds = 0;
  long peak_rss_kb = 0;
  bool ok = false;  // it ran and exited with 0
};

// Runs `argv` to its end with `env` ("NAME=value") added, its standard output dropped when
// `quiet`.
inline CommandRun run_command(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                              bool quiet = false) {
  std::fflush(stdout);  // the child must not print the parent's buffered lines again
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) return {};
  if (pid == 0) {
    for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
    if (quiet) ::dup2(::open("/dev/null", O_WRONLY), 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    std::perror(args[0]);
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) < 0) return {};
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), usage.ru_maxrss,
          WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

}  // namespace tovrel::bench
