// install_update: installs the downloaded update and restarts into it (main thread).
#pragma once

#include "lib/error.h"
#include "updater/updater_state.h"

namespace tovrel::updater {

// Takes the downloaded update out of the state (a failed install does not put it back), saves
// the window placement, verifies the kept bytes again and installs exactly those, then
// restarts. Fails with "No update is ready." when nothing is downloaded, or with the error of
// the verification or the installation, which leave the installed program as it was.
Result<void> install_update(UpdaterState& st);

}  // namespace tovrel::updater
