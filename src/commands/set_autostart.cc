/*
 * Switches the autostart entry through the platform layer; an error there is returned instead of
 * null.
 */
#include "commands/set_autostart.h"

#include "platform/autostart.h"

namespace tovrel::commands {

Result<nlohmann::json> set_autostart(bool on) {
  if (on) {
    TOVREL_TRY(platform::enable_autostart());
  } else {
    TOVREL_TRY(platform::disable_autostart());
  }
  return nlohmann::json(nullptr);
}

}  // namespace tovrel::commands
