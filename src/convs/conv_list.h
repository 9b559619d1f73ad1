// The conversation list behind every view of the page: the first rows of one view (or one
// server folder, or a search over all mail), newest first, and how many rows the whole list
// holds. There is no offset: the page asks again with a larger limit.
//
// `ConvList` (commands/json_shapes.h writes it for the page):
//   global  the query held search terms, so it ran over all mail and the view was ignored
//   convs   the rows: the sent view's outbox entries first, then at most `limit` in all
//   total   the number of rows of the whole list
//   exact   false when `total` is a lower bound (only the archived view, which reads no
//           more than `limit` + 1 conversations)
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "convs/list_rows.h"
#include "db/connection.h"

namespace tovrel::convs {

struct ConvList {
  bool global = false;
  std::vector<ConvSummary> convs;
  std::int64_t total = 0;
  bool exact = true;
};

// `view`: inbox, snoozed, done, drafts, sent, spam, trash, pinned, or "f:{account}:{folder}";
// any other name lists nothing. `account` narrows every view but a folder view. `now` (Unix
// seconds) decides which snoozes are running. Every store failure is the error; nothing is
// answered in part. The connection is the caller's, locked for the whole call.
Result<ConvList> build_conv_list(db::Connection& conn, std::string_view view, std::optional<std::int64_t> account,
                                 std::string_view query, std::uint64_t limit, std::int64_t now);

}  // namespace tovrel::convs
