#pragma once

#include <string_view>

#include "db/handle.h"
#include "lib/error.h"
#include "lib/json_writer.h"

namespace tovrel::commands {

// One conversation for the reader pane (convs/thread_view.h), read while holding the reader
// connection. Remote images load for every sender only when the preference `images` is
// exactly "always", else for the senders the user allowed.
// Answered as its JSON text (json_shapes.h), written without a tree.
Result<JsonText> get_thread(db::DbHandle& reader, std::string_view conv);

}  // namespace tovrel::commands
