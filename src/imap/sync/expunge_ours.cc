/*
 * Removes chosen messages in up to three stages: delete_by_message_id selects the folder and
 * searches, expunge_ours flags the matches, expunge_flagged takes them out. The last two select
 * nothing, so their caller must have the folder selected already; their folder argument only
 * reaches the log line.
 */
#include "imap/sync/expunge_ours.h"

#include <algorithm>
#include <cctype>

#include "imap/session/imap_string.h"
#include "lib/log.h"

namespace tovrel::imap {

Result<void> expunge_flagged(ImapSession& session, std::string_view folder, const SequenceSet& uids,
                             const ServerCaps& caps) {
  if (caps.uidplus) return session.uid_expunge(uids);
  const std::vector<std::uint32_t> deleted = TOVREL_TRY(session.uid_search_deleted());
  // With ours {4,7} and {4,7,9} flagged, others is 1 and nothing is expunged.
  const auto others =
      std::count_if(deleted.begin(), deleted.end(), [&](std::uint32_t uid) { return !uids.contains(uid); });
  if (others == 0) return session.expunge();
  log::info(log::kImap, "left messages {} of {} flagged deleted: {} other messages there are flagged deleted too",
            uids.text(), folder, others);
  // Counts as success, so a queued removal ends done and is not retried.
  return {};
}

Result<void> expunge_ours(ImapSession& session, std::string_view folder, const SequenceSet& uids,
                          const ServerCaps& caps) {
  TOVREL_TRY(session.uid_store(uids, "+FLAGS.SILENT (\\Deleted)"));
  return expunge_flagged(session, folder, uids, caps);
}

Result<void> delete_by_message_id(ImapSession& session, std::string_view mailbox, std::string_view message_id,
                                  const ServerCaps& caps) {
  if (std::all_of(message_id.begin(), message_id.end(), [](unsigned char c) { return std::isspace(c) != 0; }))
    return fail("no Message-ID to remove");
  if (!can_send(message_id)) return fail("a Message-ID cannot hold a line break or NUL byte");
  TOVREL_TRY(session.select(mailbox, false));
  const std::vector<std::uint32_t> found = TOVREL_TRY(session.uid_search_text("HEADER Message-ID", message_id));
  // No match is success too: a replay after a broken connection may find the copy already removed.
  if (found.empty()) return {};
  return expunge_ours(session, mailbox, SequenceSet::of(found), caps);
}

}  // namespace tovrel::imap
