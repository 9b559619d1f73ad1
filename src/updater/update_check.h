// Checking for updates: one run checks the manifest and, when a newer version is there,
// downloads and verifies it at once and keeps it in memory until it is installed. The state
// moves checking -> uptodate | idle | downloading -> idle (ready set) | error, and every change
// is sent as the `update` event.
#pragma once

#include <memory>
#include <stop_token>

#include "updater/updater_state.h"

namespace tovrel::updater {

// One check and, when due, one download; answers the status after it. A run while another
// holds `busy` answers the current status at once and does nothing.
UpdateStatus run_update_check(UpdaterState& st);

// The `check_update` command: the status without checking when a check started less than an
// hour ago and the state is not error; otherwise run_update_check.
UpdateStatus check_update(UpdaterState& st);

// The task: waits 30 seconds, then checks, then waits 86,400 seconds after the end of each
// check, until stopped. A manual check does not move it.
void update_check_loop(std::shared_ptr<UpdaterState> st, std::stop_token stop);

}  // namespace tovrel::updater
