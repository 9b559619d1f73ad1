// A message waiting in the outbox as its readers see it: the row with its draft parsed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/connection.h"
#include "drafts/draft.h"
#include "lib/error.h"

namespace tovrel::drafts {

struct OutboxEntry {
  std::int64_t id = 0;
  Draft draft;
  std::int64_t send_at = 0;   // Unix seconds from which it is due
  std::int64_t attempts = 0;  // failed deliveries so far
  std::string last_error;     // the latest failure's text; empty before any

  bool operator==(const OutboxEntry&) const = default;
};

// Every entry of every account, highest outbox id first. Rows whose columns or draft text do
// not read are left out silently; a store failure is the error.
Result<std::vector<OutboxEntry>> load_outbox(db::Connection& conn);

}  // namespace tovrel::drafts
