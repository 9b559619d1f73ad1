#include "convs/view_counts.h"

#include "convs/conv_queries.h"
#include "db/convs_queries.h"

namespace tovrel::convs {

nlohmann::ordered_json to_json(const ViewCounts& c) {
  nlohmann::ordered_json unread = nlohmann::ordered_json::object();
  for (const auto& [account, n] : c.unread) unread[std::to_string(account)] = n;
  return nlohmann::ordered_json{{"inbox", c.inbox}, {"pinned", c.pinned}, {"snoozed", c.snoozed},
                                {"done", 0},        {"drafts", c.drafts}, {"sent", 0},
                                {"spam", c.spam},   {"unread", std::move(unread)}};
}

Result<ViewCounts> count_views(db::Connection& conn, std::optional<std::int64_t> account, std::int64_t now) {
  ViewCounts out;
  out.inbox = TOVREL_TRY(db::count_view(conn, db::CountedView::kInbox, account, {}, now));
  out.pinned = TOVREL_TRY(db::count_view(conn, db::CountedView::kPinned, account, {}, now));
  out.snoozed = TOVREL_TRY(db::count_snoozed_inbox(conn, account, now));
  out.spam = TOVREL_TRY(db::count_view(conn, db::CountedView::kSpam, account, {}, now));
  for (const auto& [acc, n] : TOVREL_TRY(db::count_unread_inbox(conn, now))) out.unread[acc] = n;
  out.drafts = static_cast<std::int64_t>(TOVREL_TRY(load_drafts(conn, account)).size());
  return out;
}

}  // namespace tovrel::convs
