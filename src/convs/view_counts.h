// The sidebar's numbers: conversations in the inbox, starred, snoozed and spam views, the
// drafts, and per account the unread inbox conversations.
//
// The view counts and drafts cover the `account` argument's account when given; `unread`
// always covers every account, with a key only for an account that has unread inbox mail.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "db/connection.h"
#include "lib/error.h"

namespace tovrel::convs {

struct ViewCounts {
  std::int64_t inbox = 0;
  std::int64_t pinned = 0;
  std::int64_t snoozed = 0;
  std::int64_t drafts = 0;
  std::int64_t spam = 0;
  std::map<std::int64_t, std::int64_t> unread;  // account id -> unread inbox conversations

  bool operator==(const ViewCounts&) const = default;
};

// Counts through the summary table's count indexes of the views (no summary row is read one
// by one), with the snoozes at `now` taken out of the inbox.
Result<ViewCounts> count_views(db::Connection& conn, std::optional<std::int64_t> account, std::int64_t now);

}  // namespace tovrel::convs
