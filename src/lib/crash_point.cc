#include "lib/crash_point.h"

#include <signal.h>

#include <cstdlib>
#include <string>

namespace tovrel {

void crash_point(std::string_view point) {
  // Read once: the environment does not change while the program runs.
  static const std::string wanted = [] {
    const char* value = std::getenv(kCrashPointVariable);
    return std::string(value != nullptr ? value : "");
  }();
  if (!wanted.empty() && wanted == point) ::raise(SIGKILL);
}

}  // namespace tovrel
