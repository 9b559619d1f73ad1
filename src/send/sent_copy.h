// The local sent copy of a delivered message and its queued append to the server's sent
// folder: made ready before the delivery, so that recording it afterwards is short, and made
// again at start-up from the bytes the delivery journal kept when the program ended between
// the delivery and its record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/accounts.h"
#include "db/connection.h"
#include "db/messages.h"

namespace tovrel::send {

struct SentCopy {
  std::optional<db::PreparedMessage> message;  // none when the bytes do not parse
  std::string append_data;                     // {"raw":"<standard base64>"}
  std::int64_t at = 0;                         // Unix seconds, for the append's batch and run_at
};

// Parses the assembled message's bytes (the current time as fallback date, no embedded
// pictures) and writes the append's data.
SentCopy prepare_sent_copy(std::string_view bytes);

// Stores the copy as one the server has not confirmed yet (in the sent folder, "Sent" when the
// account names none), and queues its append when the account wants that.
Result<void> store_sent_copy(db::Connection& conn, const db::Account& account, const SentCopy& sent);

}  // namespace tovrel::send
