// The application context: the configuration the shell is built with. It is made on a
// thread of its own with an 8 MiB stack and handed back by joining that thread.
#pragma once

#include <string>

#include "lib/error.h"

namespace tovrel {

struct AppContext {
  std::string identifier;    // "com.tovrel.app"
  std::string product_name;  // "Tovrel"
  std::string version;       // "0.1.33"
  std::string window_label;  // "main"
};

AppContext generate_context();

// Runs generate_context() on a thread with an 8 MiB stack; fails when the thread cannot be
// created.
Result<AppContext> build_context_on_thread();

}  // namespace tovrel
