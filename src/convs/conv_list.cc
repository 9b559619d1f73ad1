#include "convs/conv_list.h"

#include <algorithm>
#include <limits>
#include <set>

#include "convs/conv_id.h"
#include "convs/conv_queries.h"
#include "convs/search_query.h"
#include "convs/view_rules.h"
#include "db/conv_map.h"
#include "drafts/outbox.h"

namespace tovrel::convs {
namespace {

constexpr std::int64_t kMaxLimit = std::numeric_limits<std::int64_t>::max();

std::int64_t capped(std::uint64_t n) {
  return n > static_cast<std::uint64_t>(kMaxLimit) ? kMaxLimit : static_cast<std::int64_t>(n);
}

// "f:{account}:{folder}" names one folder of one account; anything else none.
std::optional<db::FolderRef> folder_of_view(std::string_view view) {
  if (!view.starts_with("f:")) return std::nullopt;
  view.remove_prefix(2);
  const std::size_t colon = view.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto account = parse_i64(view.substr(0, colon));
  if (!account) return std::nullopt;
  return db::FolderRef{*account, std::string(view.substr(colon + 1))};
}

// The summary condition a plain view reads its candidates under, and the count that holds
// exactly its conversations; none for a name that holds nothing.
struct PlainView {
  db::ThreadCondition condition;
  db::CountedView counted;
};
std::optional<PlainView> plain_view(std::string_view view) {
  if (view == "inbox" || view == "snoozed") return PlainView{db::ThreadCondition::kInbox, db::CountedView::kInbox};
  if (view == "trash") return PlainView{db::ThreadCondition::kTrash, db::CountedView::kTrash};
  if (view == "pinned") return PlainView{db::ThreadCondition::kFlagged, db::CountedView::kPinned};
  if (view == "spam") return PlainView{db::ThreadCondition::kJunk, db::CountedView::kSpam};
  return std::nullopt;
}

// Newest sort time first; among equals the summary table's key order, in which the candidate
// queries return them.
bool sorts_before(const db::ThreadSum& a, const db::ThreadSum& b) {
  if (a.sort_time != b.sort_time) return a.sort_time > b.sort_time;
  if (a.account_id != b.account_id) return a.account_id < b.account_id;
  return a.thread_id < b.thread_id;
}

// The conversations a list shows, sorted, and how many pass in all.
struct Selected {
  std::vector<db::ThreadSum> threads;  // sorted; all that pass, or at least the first `limit`
  std::int64_t passing = 0;
  bool more = false;  // the archived view saw more than `limit`
};

// Keeps the candidates that pass, in order (only the first `keep` of them when given, noting
// whether there were more), then sorts them by sort time (stable, so equal times keep the
// candidates' order).
Selected select_from(std::vector<db::ThreadSum> candidates, const ThreadFilter& filter,
                     std::optional<std::uint64_t> keep = std::nullopt) {
  Selected s;
  for (db::ThreadSum& t : candidates)
    if (thread_matches_query(filter, t)) s.threads.push_back(std::move(t));
  if (keep && s.threads.size() > *keep) {
    s.more = true;
    s.threads.resize(static_cast<std::size_t>(*keep));
  }
  s.passing = static_cast<std::int64_t>(s.threads.size());
  std::stable_sort(s.threads.begin(), s.threads.end(),
                   [](const db::ThreadSum& a, const db::ThreadSum& b) { return a.sort_time > b.sort_time; });
  return s;
}

// A large view without reading all its summaries: the total from the view's count index,
// the rows from the newest by `last` plus the few a snooze woke. The first `limit` passing in
// date order outrank every later unwoken one (its sort time is its `last`, and ties go by
// key), so the answer is that of reading them all.
Result<Selected> select_large_view(db::Connection& conn, const PlainView& view, const ThreadFilter& filter,
                                   std::optional<std::int64_t> account, std::uint64_t limit, std::int64_t now) {
  Selected s;
  s.passing = TOVREL_TRY(
      db::count_view(conn, view.counted, account,
                     {.unread = filter.unread, .flagged = filter.flagged, .attach = filter.has_attach}, now));
  if (limit == 0 || s.passing == 0) return s;

  std::set<std::pair<std::int64_t, std::string>> seen;
  TOVREL_TRY(db::scan_threads_by_last(conn, view.condition, account, now, [&](db::ThreadSum&& t) {
    if (thread_matches_query(filter, t)) {
      seen.emplace(t.account_id, t.thread_id);
      s.threads.push_back(std::move(t));
    }
    return s.threads.size() < limit;
  }));
  for (db::ThreadSum& t : TOVREL_TRY(db::select_bumped_threads(conn, view.condition, account, now))) {
    if (thread_matches_query(filter, t) && !seen.contains({t.account_id, t.thread_id}))
      s.threads.push_back(std::move(t));
  }
  std::sort(s.threads.begin(), s.threads.end(), sorts_before);
  if (s.threads.size() > limit) s.threads.resize(static_cast<std::size_t>(limit));
  return s;
}

// A search matching at least this share of the store (one message in 16) pays for building the
// conversation map when it is stale: through SQL each of its messages and conversations costs a
// look-up, which soon outweighs reading the whole map once.
constexpr std::size_t kRowsPerMapBuild = 16;
constexpr std::size_t kFewestRowsForMapBuild = 5000;

// A global search of words (with account: terms and the list's account, but no from: terms,
// which need each message's sender) through the connection's conversation map: the matching
// messages from the full-text index, their conversations and summaries from the map. The same
// answer as reading every matching summary, since the map is the summary table of this
// snapshot; none when the search is not of that kind, or when the map is stale and the search
// too small to rebuild it for.
Result<std::optional<Selected>> select_through_map(db::Connection& conn, const SearchQuery& query,
                                                   const std::vector<db::Account>& accounts,
                                                   std::optional<std::int64_t> account, const ThreadFilter& filter,
                                                   std::uint64_t limit, std::int64_t now) {
  const std::optional<db::MessageSearch> search = message_search(query, accounts);
  if (!search || search->words.empty() || !search->from.empty()) return std::nullopt;
  // One snapshot for the full-text rows and the map.
  auto tx = TOVREL_TRY(db::Transaction::begin(conn));
  const std::vector<std::int64_t> rows = TOVREL_TRY(db::search_message_rows(conn, search->words));
  db::ConvMap& map = conn.conv_map();
  if (!TOVREL_TRY(map.current(conn))) {
    if (rows.size() < kFewestRowsForMapBuild) return std::nullopt;
    const std::int64_t top = rows.empty() ? 0 : rows.back();
    if (static_cast<std::uint64_t>(rows.size()) * kRowsPerMapBuild < static_cast<std::uint64_t>(top))
      return std::nullopt;
    TOVREL_TRY(map.rebuild(conn));
    if (!TOVREL_TRY(map.current(conn))) return std::nullopt;  // a store the map cannot hold
  }

  std::vector<bool> hit(static_cast<std::size_t>(map.size()) + 1, false);
  for (std::int64_t row : rows) hit[map.conversation_of(row)] = true;
  hit[0] = false;  // messages without a summary
  struct Passing {
    std::int64_t sort_time;
    std::uint32_t conv;  // in key order, which breaks ties as the SQL path does
  };
  std::vector<Passing> passing;
  for (std::uint32_t n = 1; n <= map.size(); ++n) {
    if (!hit[n]) continue;
    const std::int64_t acc = map.account_of(n);
    if (account && acc != *account) continue;
    if (search->account_ids &&
        std::find(search->account_ids->begin(), search->account_ids->end(), acc) == search->account_ids->end())
      continue;
    const db::ThreadSum t = map.summary(n, now, /*with_thread_id=*/false);
    if (thread_matches_query(filter, t)) passing.push_back({t.sort_time, n});
  }
  Selected s;
  s.passing = static_cast<std::int64_t>(passing.size());
  const std::size_t shown = static_cast<std::size_t>(std::min<std::uint64_t>(limit, passing.size()));
  std::partial_sort(passing.begin(), passing.begin() + static_cast<std::ptrdiff_t>(shown), passing.end(),
                    [](const Passing& a, const Passing& b) {
                      return a.sort_time != b.sort_time ? a.sort_time > b.sort_time : a.conv < b.conv;
                    });
  for (std::size_t i = 0; i < shown; ++i)
    s.threads.push_back(map.summary(passing[i].conv, now, /*with_thread_id=*/true));
  TOVREL_TRY(tx.commit());
  return s;
}

Result<Selected> select_conversations(db::Connection& conn, std::string_view view, std::optional<std::int64_t> account,
                                      const SearchQuery& query, const std::vector<db::Account>& accounts,
                                      std::uint64_t limit, std::int64_t now) {
  const std::optional<db::FolderRef> folder = folder_of_view(view);
  const ThreadFilter filter = make_filter(query, view, folder.has_value());
  if (filter.global) {
    if (auto found = TOVREL_TRY(select_through_map(conn, query, accounts, account, filter, limit, now)))
      return std::move(*found);
    return select_from(
        TOVREL_TRY(query_threads(conn, accounts, ThreadQuery{.account = account, .search = &query}, now)), filter);
  }
  if (folder) {
    return select_from(TOVREL_TRY(query_threads(conn, accounts, ThreadQuery{.folder = folder}, now)), filter);
  }
  if (view == "done") {
    const std::uint64_t wanted = limit == std::numeric_limits<std::uint64_t>::max() ? limit : limit + 1;
    return select_from(TOVREL_TRY(db::select_done_threads(conn, account, capped(wanted), now)), filter, limit);
  }
  if (view == "sent") {
    return select_from(TOVREL_TRY(db::select_sent_threads(conn, account, capped(limit), now)), filter);
  }
  const std::optional<PlainView> plain = plain_view(view);
  if (!plain) return Selected{};  // a view that holds nothing
  if (view == "snoozed") {
    // Only snoozed conversations can belong to it, and they all have a thread_state row.
    return select_from(TOVREL_TRY(db::select_snoozed_threads(conn, plain->condition, account, now)), filter);
  }
  if (db::has_view_indexes(plain->condition)) return select_large_view(conn, *plain, filter, account, limit, now);
  return select_from(
      TOVREL_TRY(query_threads(conn, accounts, ThreadQuery{.account = account, .condition = plain->condition}, now)),
      filter);
}

}  // namespace

Result<ConvList> build_conv_list(db::Connection& conn, std::string_view view, std::optional<std::int64_t> account,
                                 std::string_view query_text, std::uint64_t limit, std::int64_t now) {
  std::vector<db::Account> accounts = TOVREL_TRY(db::list_accounts(conn));
  const SearchQuery query = parse_search_query(query_text);
  ConvList list;
  list.global = is_global(query);

  if (view == "drafts" && !list.global) {
    const std::vector<drafts::Draft> stored = TOVREL_TRY(load_drafts(conn, account));
    for (std::size_t i = 0; i < stored.size() && i < limit; ++i) list.convs.push_back(draft_row(stored[i]));
    list.total = static_cast<std::int64_t>(stored.size());
    return list;
  }

  Selected selected = TOVREL_TRY(select_conversations(conn, view, account, query, accounts, limit, now));

  std::int64_t outbox_rows = 0;
  if (view == "sent" && !list.global) {
    for (const drafts::OutboxEntry& e : TOVREL_TRY(drafts::load_outbox(conn))) {
      if (account && e.draft.acc != *account) continue;
      list.convs.push_back(outbox_row(e));
      ++outbox_rows;
    }
  }

  const std::uint64_t room = limit > static_cast<std::uint64_t>(outbox_rows) ? limit - outbox_rows : 0;
  const OwnAddresses own = TOVREL_TRY(load_own_addresses(conn, std::move(accounts)));
  for (std::size_t i = 0; i < selected.threads.size() && i < room; ++i)
    list.convs.push_back(TOVREL_TRY(conversation_row(conn, selected.threads[i], own, view)));

  if (view == "done" && !list.global) {
    list.total = selected.passing + (selected.more ? 1 : 0);
    list.exact = !selected.more;
  } else if (view == "sent" && !list.global) {
    list.total = outbox_rows + TOVREL_TRY(db::count_view(conn, db::CountedView::kSent, account, {}, now));
  } else {
    list.total = selected.passing;
  }

  std::set<std::string> drafted;
  for (const drafts::Draft& d : TOVREL_TRY(load_drafts(conn, account)))
    if (!d.conv.empty()) drafted.insert(d.conv);
  for (ConvSummary& row : list.convs) row.draft = drafted.contains(row.id);
  return list;
}

}  // namespace tovrel::convs
