/*
 * Fills an AppContext from compile-time names on a helper thread and waits for it, so the caller
 * gets a finished value or the creation error.
 */
#include "app/context.h"

#include <pthread.h>

#include <cstring>

#include <fmt/format.h>

#include "lib/version.h"
#include "platform/paths.h"

namespace tovrel {
namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

}  // namespace

AppContext generate_context() {
  return AppContext{.identifier = std::string(platform::kAppId),
                    .product_name = std::string(kProductName),
                    .version = std::string(kVersion),
                    .window_label = "main"};
}

Result<AppContext> build_context_on_thread() {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  AppContext ctx;
  pthread_t thread;
  // The thread writes straight into the caller's ctx, so the join below has to come before ctx is
  // read or goes out of scope.
  int rc = pthread_create(
      &thread, &attr,
      [](void* out) -> void* {
        *static_cast<AppContext*>(out) = generate_context();
        return nullptr;
      },
      &ctx);
  pthread_attr_destroy(&attr);
  // pthread_create returns its error number instead of setting errno, hence rc.
  if (rc != 0) {
    return std::unexpected(Error::from_errno(rc).context("unable to create thread with 8MiB stack"));
  }
  pthread_join(thread, nullptr);
  return ctx;
}

}  // namespace tovrel
