// The command dispatcher: the page's calls by name, their arguments read by kind, run either
// at once on the main thread (short commands) or on the worker pool, and answered with the
// handler's JSON or its error text.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell_state.h"
#include "platform/webview.h"

namespace tovrel {

// Takes one call of the page on the main thread; false when no command has that name.
bool invoke_dispatch(const ShellState& state, const std::string& command, std::string_view args_json,
                     std::shared_ptr<platform::CommandReply> reply);

// The names the dispatcher answers, and whether each runs on the main thread.
struct CommandInfo {
  std::string_view name;
  bool main_thread;
};
std::vector<CommandInfo> command_table();

}  // namespace tovrel
