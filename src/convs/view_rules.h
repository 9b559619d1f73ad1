// Which conversations belong to which list view, the state text shown for a conversation, and
// the filter every listed conversation passes. Pure logic over one summary (db::ThreadSum).
//
//   view      holds the conversations that are
//   inbox     in the inbox and not snoozed
//   snoozed   in the inbox and snoozed
//   done      archived, and neither in the inbox nor in junk
//   sent      sent, and not in junk
//   spam      in junk and not in the inbox
//   trash     wholly in the trash
//   pinned    starred, not wholly in the trash, and either not in junk or in the inbox
//
// Any other name holds nothing. Names are compared exactly.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "convs/search_query.h"
#include "db/convs_queries.h"

namespace tovrel::convs {

// "trash", "spam", "snoozed", "inbox", "done", "folder" or "sent": the first that applies of
// wholly trashed, junk outside the inbox, inbox (snoozed or not), archived, in a label, sent;
// "done" otherwise.
std::string_view thread_state_name(const db::ThreadSum& t);

bool thread_in_view(const db::ThreadSum& t, std::string_view view);

// What a list call filters its candidates by.
struct ThreadFilter {
  bool folder_view = false;          // a folder view ignores the view rules
  bool global = false;               // a search over all mail ignores the view
  std::vector<std::string> folders;  // the search's in: values
  std::string view;
  bool unread = false;
  bool flagged = false;
  bool has_attach = false;
};

ThreadFilter make_filter(const SearchQuery& query, std::string_view view, bool folder_view);

// A global search with in: values keeps what lies in every recognised one of them (unknown
// values are ignored); without any it leaves out spam and wholly trashed conversations. A
// view keeps what belongs to it. Then the is:unread, is:starred and has:attachment flags
// narrow the result.
bool thread_matches_query(const ThreadFilter& filter, const db::ThreadSum& t);

}  // namespace tovrel::convs
