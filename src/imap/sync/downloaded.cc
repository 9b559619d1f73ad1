/*
 * Turns one FETCH answer into what the store takes: flags and header bytes for matching known
 * mail, or the body itself, moved out so that large messages are not copied.
 */
#include "imap/sync/downloaded.h"

#include "lib/clock.h"
#include "lib/log.h"

namespace tovrel::imap {

bool deleted_or_draft(const FetchedMessage& m) { return m.has_flag("\\Deleted") || m.has_flag("\\Draft"); }

db::HeaderAnswer header_answer_of(const FetchedMessage& m) {
  db::HeaderAnswer a;
  if (m.uid) a.uid = *m.uid;
  a.seen = m.has_flag("\\Seen");
  a.flagged = m.has_flag("\\Flagged");
  a.deleted_or_draft = deleted_or_draft(m);
  // Copied, unlike in take_body, so the answer stays whole; a missing section becomes an empty
  // header.
  a.header = m.section.value_or("");
  return a;
}

std::optional<DownloadedBody> take_body(FetchedMessage& m, std::int64_t account, std::string_view folder) {
  // Used for the log line only; 0 marks an answer without a UID.
  const std::uint32_t uid = m.uid.value_or(0);
  if (!m.section || m.section->empty()) {
    log::warn(log::kEngine, "account {}: {} UID {}: the server sent no body, passed over", account, folder, uid);
    return std::nullopt;
  }
  // Any bytes make a record: what cannot be read as headers is left empty.
  return DownloadedBody{std::move(*m.section), m.internal_date.value_or(unix_time_now())};
}

}  // namespace tovrel::imap
