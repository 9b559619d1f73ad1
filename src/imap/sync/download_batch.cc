#include "imap/sync/download_batch.h"

#include "imap/sync/downloaded.h"

namespace tovrel::imap {

Result<void> download_batch(ImapSession& session, const std::vector<std::uint32_t>& uids,
                            std::optional<std::uint32_t> text_bytes, std::int64_t account, std::string_view folder,
                            PendingBatch& out, std::uint64_t largest, const std::set<std::uint32_t>* held) {
  if (uids.empty()) return {};
  const std::set<std::uint32_t> in_batch(uids.begin(), uids.end());
  const bool partial = text_bytes.has_value();
  // A server that answers for a UID twice must not make the batch store it twice: the store's
  // unique key would refuse the whole batch on every round. The first answer counts.
  std::set<std::uint32_t> answered;
  auto take = [&](FetchedMessage&& m) -> Result<void> {
    if (!m.uid || in_batch.count(*m.uid) == 0) return {};
    if (!answered.insert(*m.uid).second) return {};
    if (deleted_or_draft(m)) return {};
    if (held != nullptr && held->count(*m.uid) == 1) return {};
    auto body = take_body(m, account, folder);
    if (!body) return {};
    out.add({.uid = *m.uid, .seen = m.has_flag("\\Seen"), .flagged = m.has_flag("\\Flagged"), .partial = partial},
            std::move(body->raw), body->fallback_date);
    return {};
  };
  const SequenceSet set = SequenceSet::of(uids);
  if (partial) return session.uid_fetch_partial(set, *text_bytes, take);
  return session.uid_fetch_bodies(set, take, largest);
}

}  // namespace tovrel::imap
