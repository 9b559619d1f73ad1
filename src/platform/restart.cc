/*
 * Keeps at most one requested program path under a mutex, a later request replacing an earlier
 * one, until restart_if_requested takes it out and hands it to execv.
 */
#include "platform/restart.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>

#include "lib/log.h"

namespace tovrel::platform {
namespace {

std::mutex g_mu;
std::optional<std::filesystem::path> g_program;  // guarded by g_mu

}  // namespace

void request_restart(std::filesystem::path program) {
  std::lock_guard lock(g_mu);
  g_program = std::move(program);
}

void restart_if_requested(char** argv) {
  std::optional<std::filesystem::path> program;
  {
    std::lock_guard lock(g_mu);
    program.swap(g_program);
  }
  if (!program) return;
  const std::string path = program->string();
  argv[0] = const_cast<char*>(path.c_str());
  ::execv(path.c_str(), argv);
  // Only a failed execv reaches this line; a successful one never returns.
  log::error(log::kLib, "could not start the updated program {}: {}", path, std::strerror(errno));
}

}  // namespace tovrel::platform
