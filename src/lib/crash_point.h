// A test seam for the moments between two durable steps (a delivery and its record, an append
// and its done mark): when the environment variable TOVREL_TEST_CRASH_AT names the point, the
// process ends there at once with SIGKILL, as a crash or a power cut would end it. Only tests
// set the variable.
#pragma once

#include <string_view>

namespace tovrel {

inline constexpr const char* kCrashPointVariable = "TOVREL_TEST_CRASH_AT";

// Kills the process when the variable names `point`; otherwise does nothing.
void crash_point(std::string_view point);

}  // namespace tovrel
