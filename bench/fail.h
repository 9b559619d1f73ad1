// How a benchmark stops on a failure: the message on stderr after the program's name, and
// exit status 1. `check` answers a result's value or stops with its error.
#pragma once

#include <errno.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>
#include <utility>

#include "lib/error.h"

namespace tovrel::bench {

[[noreturn]] inline void die(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what.c_str());
  std::exit(1);
}

template <class T>
T check(Result<T> r, const char* what) {
  if (!r) die(std::string(what) + ": " + error_text(r.error()));
  if constexpr (!std::is_void_v<T>) return std::move(*r);
}

}  // namespace tovrel::bench
