// The conversation queries every list, count and thread view starts from: summaries of the
// selected conversations (the search's account: terms resolved against the accounts), the
// stored drafts, and the small lookups of the thread view.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "convs/search_query.h"
#include "db/accounts.h"
#include "db/convs_queries.h"
#include "drafts/draft.h"

namespace tovrel::convs {

struct ThreadQuery {
  std::optional<std::int64_t> account;
  const SearchQuery* search = nullptr;  // none when null; borrowed for the call
  std::optional<db::FolderRef> folder;
  db::ThreadCondition condition = db::ThreadCondition::kNone;
  std::optional<std::string> thread_id;
};

// The selected conversations' summaries, in (account, thread id) order, from the summary
// table (db::select_threads; the aggregate over messages gives the same values). A search's
// words, from: terms and account: choice must all hold for one and the same message; a search
// that holds only in: values and flags selects like no search at all. `now` decides snoozes.
Result<std::vector<db::ThreadSum>> query_threads(db::Connection& conn, const std::vector<db::Account>& accounts,
                                                 const ThreadQuery& query, std::int64_t now);

// The search's selection for the store: its words, from: terms and the ids of the accounts
// its account: terms name (in account-list order); none when it selects nothing.
std::optional<db::MessageSearch> message_search(const SearchQuery& search, const std::vector<db::Account>& accounts);

// Whether every account: value (already lower-cased) occurs in the account's lower-cased
// "{name} {email}".
bool account_matches_terms(const db::Account& account, const std::vector<std::string>& terms);

// The stored drafts (of one account when given), most recently updated first; drafts whose
// text does not read are skipped. A store failure is the error, never a shorter list.
Result<std::vector<drafts::Draft>> load_drafts(db::Connection& conn, std::optional<std::int64_t> account);

// The first summary of the thread, or none.
std::optional<db::ThreadSum> find_thread_sum(const std::vector<db::ThreadSum>& rows, std::string_view thread_id);
// The first draft (so the most recently updated one) whose `conv` is the conversation id.
std::optional<drafts::Draft> find_conv_draft(const std::vector<drafts::Draft>& drafts, std::string_view conv);
// What the thread view shows of a pending draft reply: its id and a 120-character snippet.
std::pair<std::int64_t, std::string> draft_note(const drafts::Draft& draft);

}  // namespace tovrel::convs
