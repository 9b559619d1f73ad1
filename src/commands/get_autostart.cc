#include "commands/get_autostart.h"

#include "lib/log.h"
#include "platform/autostart.h"

namespace tovrel::commands {

Result<nlohmann::json> get_autostart() {
  const bool enabled = TOVREL_TRY(platform::autostart_enabled());
  return nlohmann::json(enabled);
}

nlohmann::json get_autostart_answer() {
  auto on = get_autostart();
  if (on) return *on;
  log::warn(log::kLib, "{}", error_text(on.error()));
  return false;
}

}  // namespace tovrel::commands
