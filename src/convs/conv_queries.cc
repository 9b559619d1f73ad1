#include "convs/conv_queries.h"

#include "db/drafts.h"
#include "lib/text.h"
#include "parse/snippet.h"

namespace tovrel::convs {

bool account_matches_terms(const db::Account& account, const std::vector<std::string>& terms) {
  const std::string haystack = to_lower(account.name + " " + account.email);
  for (const std::string& term : terms) {
    if (haystack.find(term) == std::string::npos) return false;
  }
  return true;
}

std::optional<db::MessageSearch> message_search(const SearchQuery& search, const std::vector<db::Account>& accounts) {
  db::MessageSearch out{search.words, search.from, std::nullopt};
  if (!search.account.empty()) {
    out.account_ids.emplace();
    for (const db::Account& a : accounts) {
      if (account_matches_terms(a, search.account)) out.account_ids->push_back(a.id);
    }
  }
  if (out.words.empty() && out.from.empty() && !out.account_ids) return std::nullopt;
  return out;
}

Result<std::vector<db::ThreadSum>> query_threads(db::Connection& conn, const std::vector<db::Account>& accounts,
                                                 const ThreadQuery& query, std::int64_t now) {
  db::ThreadSelection sel{.account = query.account,
                          .search = std::nullopt,
                          .folder = query.folder,
                          .condition = query.condition,
                          .thread_id = query.thread_id};
  // A search that adds no condition of its own (only in: values or flags) selects what no
  // search selects.
  if (query.search != nullptr) sel.search = message_search(*query.search, accounts);
  return db::select_threads(conn, sel, now);
}

Result<std::vector<drafts::Draft>> load_drafts(db::Connection& conn, std::optional<std::int64_t> account) {
  std::vector<drafts::Draft> out;
  for (const std::string& text : TOVREL_TRY(db::load_draft_texts(conn, account))) {
    if (auto d = drafts::parse_draft_json(text)) out.push_back(std::move(*d));
  }
  return out;
}

std::optional<db::ThreadSum> find_thread_sum(const std::vector<db::ThreadSum>& rows, std::string_view thread_id) {
  for (const db::ThreadSum& t : rows)
    if (t.thread_id == thread_id) return t;
  return std::nullopt;
}

std::optional<drafts::Draft> find_conv_draft(const std::vector<drafts::Draft>& drafts, std::string_view conv) {
  for (const drafts::Draft& d : drafts)
    if (d.conv == conv) return d;
  return std::nullopt;
}

std::pair<std::int64_t, std::string> draft_note(const drafts::Draft& draft) {
  return {draft.id, parse::make_snippet(draft.body_text, 120)};
}

}  // namespace tovrel::convs
