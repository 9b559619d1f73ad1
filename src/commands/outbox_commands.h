// The outbox commands of the composer and the reader: send (into the outbox, after the undo
// delay), take back into a draft, send at once, and look at a waiting message. Each write is
// one transaction under the write lock, so a failure leaves the message where it was.
#pragma once

#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

#include "db/handle.h"
#include "drafts/draft.h"
#include "lib/error.h"
#include "lib/wake_signal.h"

namespace tovrel::commands {

// Checks that the draft assembles, removes its stored draft and writes the outbox row due
// `delay` seconds from now (none below 0), all or nothing; then wakes the sender. Answers the
// outbox id. "Choose an account to send from" when the draft's account does not exist.
Result<std::int64_t> send_message(db::DbHandle& db, WakeSignal& outbox_wake, const drafts::Draft& draft,
                                  std::int64_t delay);

// Brings a row that the sender does not hold back as a new draft, all or nothing, and answers
// that draft (with its new id). None when there is no such row or the sender holds it; a row
// whose draft cannot be read stays where it is and also answers none.
Result<std::optional<drafts::Draft>> cancel_send(db::DbHandle& db, std::int64_t id);

// Makes a row that the sender does not hold due now and wakes the sender.
Result<void> send_now(db::DbHandle& db, WakeSignal& outbox_wake, std::int64_t id);

// {"draft", "sendAt", "attempts", "lastError"} of the row, or null.
Result<nlohmann::ordered_json> get_outbox(db::DbHandle& reader, std::int64_t id);

}  // namespace tovrel::commands
