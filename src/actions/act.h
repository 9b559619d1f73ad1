// The conversation actions: star, read, archive, spam, trash, purge, labels, snooze and
// restore, applied to the store at once with the server changes queued as `ops` rows under one
// batch id, which undo takes back as one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"

namespace tovrel::actions {

struct ActRequest {
  std::vector<std::string> convs;     // conversation ids, handled in order
  std::string action;                 // one of the twelve action names
  std::optional<std::int64_t> until;  // snooze: the wake-up time
  std::string label;                  // label/unlabel: the label mailbox; snooze: the note
};

struct ActOutcome {
  std::string batch;
  std::vector<std::int64_t> accounts;  // to be woken after the commit, ascending, each once
};

// The body of `act` inside the caller's transaction; a failure leaves the rollback to the caller.
Result<ActOutcome> act(db::Connection& conn, const ActRequest& request);

// Marks the newest copy that is not a sent message unread, with its `flag` op.
Result<void> mark_thread_unread(db::Connection& conn, std::int64_t account, std::string_view thread,
                                std::string_view batch);

}  // namespace tovrel::actions
