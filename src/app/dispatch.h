// The command dispatcher: the page's calls by name, their arguments read by kind, run either
// at once on the main thread (short commands) or on the worker pool, and answered with the
// handler's JSON or its error text.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell_state.h"
#include "lib/error.h"
#include "platform/webview.h"

namespace tovrel {

// Takes one call of the page on the main thread; false when no command has that name. While
// the state is still being set up (`state.waiting`) the call waits there.
bool invoke_dispatch(const ShellState& state, const std::string& command, std::string_view args_json,
                     std::shared_ptr<platform::CommandReply> reply);

// Ends the wait of the calls that came during the setup, on the main thread: each runs now
// in its order, or with `failure` is refused with its text.
void release_waiting_calls(ShellState& state, const Error* failure = nullptr);

// The names the dispatcher answers, and whether each runs on the main thread.
struct CommandInfo {
  std::string_view name;
  bool main_thread;
};
std::vector<CommandInfo> command_table();

}  // namespace tovrel
