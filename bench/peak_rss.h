// This process's peak memory, for the benchmarks' figures.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

namespace tovrel::bench {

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

}  // namespace tovrel::bench
