// Wall-clock time as the store keeps it.
#pragma once

#include <chrono>
#include <cstdint>

namespace tovrel {

// The current UTC time in whole Unix seconds. Every timestamp column and age test uses it.
inline std::int64_t unix_time_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace tovrel
