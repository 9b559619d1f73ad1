#include "commands/get_autostart.h"

#include "platform/autostart.h"

namespace tovrel::commands {

Result<nlohmann::json> get_autostart() {
  const bool enabled = TOVREL_TRY(platform::autostart_enabled());
  return nlohmann::json(enabled);
}

}  // namespace tovrel::commands
