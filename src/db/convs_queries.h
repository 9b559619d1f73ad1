// The conversation summaries the lists, counts and thread view read (`ThreadSum`), and every
// statement that produces them.
//
// A summary comes from one of two places that always agree: the row of `thread_sum` that the
// triggers on `messages` keep current (thread_sum.h), or the same aggregate computed over
// `messages` through the covering index msg_groups. Both read 17 columns in one order:
//
//   0 account_id  1 thread_id  2 last  3 inbox  4 archive  5 junk  6 sent  7 unread
//   8 flagged  9 attach  10 cnt  11 other  12 snooze_until  13 snooze_label  14 bumped_at
//   15 trash  16 alive
//
// joined with `thread_state` for the snooze columns. Outside text (search words, sender terms)
// and ids are always bound as parameters; the SQL text is built only from the fixed pieces
// below. All functions only read, on a connection their caller has locked.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"

namespace tovrel::db {

struct ThreadSum {
  std::int64_t account_id = 0;
  std::string thread_id;
  std::string snooze_label;    // '' when the conversation has no snooze
  std::int64_t last = 0;       // date of the newest message, Unix seconds
  std::int64_t cnt = 0;        // distinct Message-IDs
  std::int64_t sort_time = 0;  // the larger of last and the snooze wake-up's bumped_at
  bool inbox = false;
  bool archive = false;  // an archived message from someone other than the account itself
  bool junk = false;
  bool sent = false;
  bool other = false;    // a message in a folder of role `other` (a label)
  bool trashed = false;  // every message is in the trash
  bool unread = false;   // an unseen message that is not a sent one
  bool flagged = false;
  bool attach = false;
  bool snoozed = false;  // snooze_until lies after the `now` of the query

  bool operator==(const ThreadSum&) const = default;
};

// Reads the 17 columns above; `now` (Unix seconds) decides `snoozed`. A column of another
// type than its own (integers, the thread id and label as text, snooze_until also NULL) is
// the error of that column.
Result<ThreadSum> read_thread_sum_row(const Statement& row, std::int64_t now);

// The message conditions the views and counts ask for, each with its summary-table form.
enum class ThreadCondition {
  kNone,     // every conversation
  kInbox,    // role='inbox'                            s.inbox=1
  kJunk,     // role='junk'                             s.junk=1
  kSent,     // role='sent'                             s.sent=1
  kTrash,    // role='trash'                            s.trash=1
  kFlagged,  // flagged=1                               s.flagged=1
  kHot,      // role IN ('inbox','junk') OR flagged=1   (s.inbox=1 OR s.junk=1 OR s.flagged=1)
};

// One server folder of one account.
struct FolderRef {
  std::int64_t account = 0;
  std::string name;  // as stored (modified UTF-7)
};

// What one message of a conversation must match for the conversation to be found.
struct MessageSearch {
  std::vector<std::string> words;  // each must begin a word in the message's indexed columns
  std::vector<std::string> from;   // each must occur in the lower-cased sender name or address
  // When set, the message's account must be one of these (an empty list matches nothing).
  std::optional<std::vector<std::int64_t>> account_ids;
};

struct ThreadSelection {
  std::optional<std::int64_t> account;
  std::optional<MessageSearch> search;
  std::optional<FolderRef> folder;  // conversations with a message in this folder
  ThreadCondition condition = ThreadCondition::kNone;
  std::optional<std::string> thread_id;
};

// The summaries of the selected conversations, in the order of their (account, thread) key,
// from the summary table: under the condition's summary form without a search or a folder,
// else for the conversations that sub-selects on messages name.
Result<std::vector<ThreadSum>> select_threads(Connection& conn, const ThreadSelection& sel, std::int64_t now);
// The same computed as the aggregate over messages, whatever the selection (the condition
// becomes a sub-select on messages). It fails when the index msg_groups is missing.
Result<std::vector<ThreadSum>> select_threads_aggregate(Connection& conn, const ThreadSelection& sel, std::int64_t now);
// The summary table alone, under the condition's summary form.
Result<std::vector<ThreadSum>> select_summary_rows(Connection& conn, std::optional<std::int64_t> account,
                                                   ThreadCondition condition, std::optional<std::string_view> thread_id,
                                                   std::int64_t now);

// The row ids of the messages whose indexed columns hold a word beginning with each of
// `words` (the same full-text query as a search's), in ascending order.
Result<std::vector<std::int64_t>> search_message_rows(Connection& conn, const std::vector<std::string>& words);

// The newest `limit` archived conversations (archive, neither inbox nor junk), newest `last`
// first, ties by account then thread id, both descending (the order of index ts_done).
Result<std::vector<ThreadSum>> select_done_threads(Connection& conn, std::optional<std::int64_t> account,
                                                   std::int64_t limit, std::int64_t now);
// The newest `limit` sent conversations that are not junk, in the same order (index ts_sent).
Result<std::vector<ThreadSum>> select_sent_threads(Connection& conn, std::optional<std::int64_t> account,
                                                   std::int64_t limit, std::int64_t now);

// ---- large views without reading every summary row ----

// The views whose conversations the summary table counts by a condition of its own, each
// through a partial index holding exactly that view's conversations (ts_{view}_count):
//   kInbox   inbox=1 (less the snoozed ones)      kTrash  trash=1 AND alive=0
//   kPinned  flagged=1, not wholly trashed, and either not junk or in the inbox
//   kSpam    junk=1 AND inbox=0                   kSent   sent=1 AND junk=0
enum class CountedView { kInbox, kTrash, kPinned, kSpam, kSent };

// The is:unread, is:starred and has:attachment narrowing of a count.
struct CountFlags {
  bool unread = false;
  bool flagged = false;
  bool attach = false;
};

// How many conversations (of one account when given) the view holds at `now`, narrowed by
// `flags`. Only the count index and the snoozes are read.
Result<std::int64_t> count_view(Connection& conn, CountedView view, std::optional<std::int64_t> account,
                                CountFlags flags, std::int64_t now);
// Per account: the unread inbox conversations that are not snoozed at `now`; accounts without
// any are absent.
Result<std::vector<std::pair<std::int64_t, std::int64_t>>> count_unread_inbox(Connection& conn, std::int64_t now);
// The inbox conversations (of one account when given) snoozed at `now`.
Result<std::int64_t> count_snoozed_inbox(Connection& conn, std::optional<std::int64_t> account, std::int64_t now);

// SQLite's data_version of the connection, which changes whenever another connection commits.
Result<std::int64_t> data_version(Connection& conn);
// Whether a snooze ends after `after` and no later than `upto` (seconds): what the lists and
// counts read at `after` show differently at `upto` without any change to the store.
Result<bool> snooze_ends_between(Connection& conn, std::int64_t after, std::int64_t upto);

// Hands the condition's summaries (of one account when given) to `visit`, newest `last`
// first, ties by account then thread id ascending, until it answers false. Served by the
// index ts_{name}_last where the condition has one.
Result<void> scan_threads_by_last(Connection& conn, ThreadCondition condition, std::optional<std::int64_t> account,
                                  std::int64_t now, const std::function<bool(ThreadSum&&)>& visit);

// The condition's summaries (of one account when given) whose snooze woke the conversation
// after its newest message (bumped_at > last): the only ones whose sort time is not `last`.
Result<std::vector<ThreadSum>> select_bumped_threads(Connection& conn, ThreadCondition condition,
                                                     std::optional<std::int64_t> account, std::int64_t now);
// The condition's summaries (of one account when given) that are snoozed at `now`.
Result<std::vector<ThreadSum>> select_snoozed_threads(Connection& conn, ThreadCondition condition,
                                                      std::optional<std::int64_t> account, std::int64_t now);

// Whether scan_threads_by_last has an index for the condition (inbox, junk, trash, flagged).
bool has_view_indexes(ThreadCondition condition);

// The partial indexes of thread_sum that serve the functions above (CREATE INDEX IF NOT
// EXISTS statements), created with the table.
const std::string& view_index_schema();

}  // namespace tovrel::db
