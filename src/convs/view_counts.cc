#include "convs/view_counts.h"

#include "convs/conv_queries.h"
#include "convs/view_rules.h"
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
  const auto classes = TOVREL_TRY(db::count_thread_classes(conn, db::ThreadCondition::kHot, std::nullopt, now));
  for (const db::ThreadClass& c : classes) {
    const db::ThreadSum& t = c.flags;
    if (thread_in_view(t, "inbox") && t.unread) out.unread[t.account_id] += c.count;
    if (account && t.account_id != *account) continue;
    if (thread_in_view(t, "inbox")) out.inbox += c.count;
    if (thread_in_view(t, "pinned")) out.pinned += c.count;
    if (thread_in_view(t, "snoozed")) out.snoozed += c.count;
    if (thread_in_view(t, "spam")) out.spam += c.count;
  }
  out.drafts = static_cast<std::int64_t>(TOVREL_TRY(load_drafts(conn, account)).size());
  return out;
}

}  // namespace tovrel::convs
