/*
 * Fills the sidebar numbers with one store call per figure. The first call that fails ends the
 * count with its error, so a caller gets either all the numbers or none.
 */
#include "convs/view_counts.h"

#include "convs/conv_queries.h"
#include "db/convs_queries.h"

namespace tovrel::convs {

Result<ViewCounts> count_views(db::Connection& conn, std::optional<std::int64_t> account, std::int64_t now) {
  ViewCounts out;
  out.inbox = TOVREL_TRY(db::count_view(conn, db::CountedView::kInbox, account, {}, now));
  out.pinned = TOVREL_TRY(db::count_view(conn, db::CountedView::kPinned, account, {}, now));
  out.snoozed = TOVREL_TRY(db::count_snoozed_inbox(conn, account, now));
  out.spam = TOVREL_TRY(db::count_view(conn, db::CountedView::kSpam, account, {}, now));
  for (const auto& [acc, n] : TOVREL_TRY(db::count_unread_inbox(conn, now))) out.unread[acc] = n;
  // Drafts are loaded and counted here, not counted by the store.
  out.drafts = static_cast<std::int64_t>(TOVREL_TRY(load_drafts(conn, account)).size());
  return out;
}

}  // namespace tovrel::convs
