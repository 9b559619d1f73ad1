#include "imap/sync/download_batch.h"

#include <set>

#include <fmt/format.h>

#include "db/messages.h"
#include "imap/sync/downloaded.h"

namespace tovrel::imap {

Result<void> download_batch(ImapSession& session, const std::vector<std::uint32_t>& uids,
                            std::optional<std::uint32_t> text_bytes, std::int64_t account, std::string_view folder,
                            std::vector<Downloaded>& out, std::uint64_t largest) {
  if (uids.empty()) return {};
  const std::set<std::uint32_t> in_batch(uids.begin(), uids.end());
  const bool partial = text_bytes.has_value();
  auto take = [&](FetchedMessage&& m) -> Result<void> {
    if (!m.uid || in_batch.count(*m.uid) == 0 || deleted_or_draft(m)) return {};
    auto message = parse_downloaded(m, account, folder);
    if (!message) return {};
    out.push_back({*m.uid, m.has_flag("\\Seen"), m.has_flag("\\Flagged"), partial, std::move(*message)});
    return {};
  };
  const SequenceSet set = SequenceSet::of(uids);
  if (partial) return session.uid_fetch_partial(set, *text_bytes, take);
  return session.uid_fetch_bodies(set, take, largest);
}

Result<void> store_batch(db::Connection& conn, const BatchTarget& target, const std::vector<Downloaded>& batch,
                         const std::function<Result<void>(const Downloaded&, std::int64_t row)>& stored) {
  for (const Downloaded& d : batch) {
    const db::MessageCopy copy{target.account, target.folder, target.role, d.uid, d.seen, d.flagged};
    const std::int64_t row =
        TOVREL_TRY(in_context(db::store_message(conn, copy, d.message), [&] { return fmt::format("UID {}", d.uid); }));
    if (d.partial) TOVREL_TRY(db::mark_message_partial(conn, row));
    if (stored) TOVREL_TRY(stored(d, row));
  }
  return {};
}

}  // namespace tovrel::imap
