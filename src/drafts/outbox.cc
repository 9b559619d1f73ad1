#include "drafts/outbox.h"

#include "db/outbox.h"

namespace tovrel::drafts {

Result<std::vector<OutboxEntry>> load_outbox(db::Connection& conn) {
  std::vector<OutboxEntry> out;
  for (db::OutboxRow& row : TOVREL_TRY(db::load_outbox_rows(conn))) {
    auto draft = parse_draft_json(row.draft);
    if (!draft) {
      // A row the sender found unreadable carries its failure, and is listed (empty but for
      // its account) so that the user sees why it does not go; others are left out.
      if (row.attempts < 1 || row.last_error.empty()) continue;
      draft = Draft{};
      draft->acc = row.account_id;
    }
    out.push_back({row.id, std::move(*draft), row.send_at, row.attempts, std::move(row.last_error)});
  }
  return out;
}

}  // namespace tovrel::drafts
