#include "db/convs_queries.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <map>

#include "db/column_reader.h"

namespace tovrel::db {
namespace {

// The fixed SQL pieces of each condition: its message form, its summary form, and the name
// of its index ts_{name}_last (thread_sum's rows by date) when it has one.
struct ConditionForms {
  std::string_view message;  // empty for kNone
  std::string_view summary;
  std::string_view name = {};   // of ts_{name}_last; empty when there is none
  std::string_view where = {};  // that partial index's condition
};

ConditionForms forms(ThreadCondition c) {
  switch (c) {
    case ThreadCondition::kNone:
      return {"", "1=1"};
    case ThreadCondition::kInbox:
      return {"role='inbox'", "s.inbox=1", "inbox", "inbox=1"};
    case ThreadCondition::kJunk:
      return {"role='junk'", "s.junk=1", "junk", "junk=1"};
    case ThreadCondition::kSent:
      return {"role='sent'", "s.sent=1"};
    case ThreadCondition::kTrash:
      return {"role='trash'", "s.trash=1", "trash", "trash=1"};
    case ThreadCondition::kFlagged:
      return {"flagged=1", "s.flagged=1", "flagged", "flagged=1"};
    case ThreadCondition::kHot:
      return {"role IN ('inbox','junk') OR flagged=1", "(s.inbox=1 OR s.junk=1 OR s.flagged=1)"};
  }
  return {"", "1=1"};
}

// A counted view's condition, written once for its partial index and for the queries that
// must name every term of it to be served by that index.
// SQLite drops the plain equality terms that the partial index implies, but evaluates NOT and
// OR terms on each entry: their columns are part of the index so that it stays covering.
struct CountForms {
  std::string_view name;
  std::string_view where;
  std::string_view columns = "";  // beyond account_id, unread, flagged, attach
};

CountForms count_forms(CountedView v) {
  switch (v) {
    case CountedView::kInbox:
      return {"inbox", "inbox=1"};
    case CountedView::kTrash:
      return {"trash", "trash=1 AND alive=0"};
    case CountedView::kPinned:
      return {"pinned", "flagged=1 AND NOT (trash=1 AND alive=0) AND (junk=0 OR inbox=1)",
              ", inbox, junk, trash, alive"};
    case CountedView::kSpam:
      return {"spam", "junk=1 AND inbox=0"};
    case CountedView::kSent:
      return {"sent", "sent=1 AND junk=0"};
  }
  return {"inbox", "inbox=1"};
}

// `where` with every column (a lower-case word) qualified by "s.", so that the query's terms
// are the index's.
std::string qualified(std::string_view where) {
  std::string out;
  for (std::size_t i = 0; i < where.size(); ++i) {
    const bool lower = where[i] >= 'a' && where[i] <= 'z';
    if (lower && (i == 0 || where[i - 1] == ' ' || where[i - 1] == '(')) out += "s.";
    out += where[i];
  }
  return out;
}

constexpr std::string_view kSummaryColumns =
    "SELECT s.account_id, s.thread_id, s.last, s.inbox, s.archive, s.junk, s.sent, s.unread, s.flagged, s.attach, "
    "s.cnt, s.other,\n"
    "       t.snooze_until, COALESCE(t.snooze_label,''), COALESCE(t.bumped_at,0), s.trash, s.alive\n";
constexpr std::string_view kSummaryFrom =
    "  FROM thread_sum s LEFT JOIN thread_state t ON t.account_id=s.account_id AND t.thread_id=s.thread_id\n";
// For the few conversations that have a thread_state row: snoozed or woken ones. CROSS JOIN
// keeps thread_state the outer loop, whatever the statistics say.
constexpr std::string_view kStateFrom =
    "  FROM thread_state t CROSS JOIN thread_sum s ON s.account_id=t.account_id AND s.thread_id=t.thread_id\n";

constexpr std::string_view kAggregate =
    "SELECT m.account_id, m.thread_id, MAX(m.date),\n"
    "       MAX(m.role='inbox'), MAX(m.role='archive' AND lower(m.from_email)<>lower(a.email)), MAX(m.role='junk'), "
    "MAX(m.role='sent'),\n"
    "       MAX(m.seen=0 AND m.role<>'sent'), MAX(m.flagged), MAX(m.has_attach), COUNT(DISTINCT m.message_id), "
    "MAX(m.role='other'),\n"
    "       t.snooze_until, COALESCE(t.snooze_label,''), COALESCE(t.bumped_at,0), MAX(m.role='trash'), "
    "MAX(m.role<>'trash')\n"
    "  FROM messages m INDEXED BY msg_groups JOIN accounts a ON a.id=m.account_id\n"
    "  LEFT JOIN thread_state t ON t.account_id=m.account_id AND t.thread_id=m.thread_id\n";

// Conditions joined with " AND " and the values of their numbered parameters, in order.
class Conditions {
 public:
  // An integer or a text (a variant trips GCC 12's maybe-uninitialized warning here).
  struct Value {
    Value(std::int64_t n) : number(n) {}  // NOLINT: implicit on purpose, like the variant it replaces
    Value(std::string t) : is_text(true), text(std::move(t)) {}  // NOLINT
    bool is_text = false;
    std::int64_t number = 0;
    std::string text;
  };

  // The number the next parameter gets.
  int next() const { return static_cast<int>(values_.size()) + 1; }
  void add(std::string condition) { conditions_.push_back(std::move(condition)); }
  // A condition holding "{}" where the next parameter's number goes.
  void add(std::string_view with_placeholder, Value value) {
    conditions_.push_back(fmt::format(fmt::runtime(with_placeholder), next()));
    values_.push_back(std::move(value));
  }
  void add_value(Value value) { values_.push_back(std::move(value)); }

  std::string joined() const {
    std::string out;
    for (const std::string& c : conditions_) {
      if (!out.empty()) out += " AND ";
      out += c;
    }
    return out;
  }
  bool empty() const { return conditions_.empty(); }
  void bind(Statement& st) const {
    for (std::size_t i = 0; i < values_.size(); ++i) {
      const int n = static_cast<int>(i) + 1;
      if (values_[i].is_text)
        st.bind(n, values_[i].text);
      else
        st.bind(n, values_[i].number);
    }
  }

 private:
  std::vector<std::string> conditions_;
  std::vector<Value> values_;
};

Result<std::vector<ThreadSum>> read_all(Statement& st, std::int64_t now) {
  std::vector<ThreadSum> out;
  while (TOVREL_TRY(st.step())) out.push_back(TOVREL_TRY(read_thread_sum_row(st, now)));
  return out;
}

// Runs a summary statement from the connection's cache.
Result<std::vector<ThreadSum>> run_cached(Connection& conn, const std::string& sql, const Conditions& where,
                                          std::int64_t now) {
  auto st = TOVREL_TRY(conn.cached(sql));
  where.bind(*st);
  return read_all(*st, now);
}

// "{fts5 phrase}* ..." so that every word must begin a word of the same message: each word in
// double quotes (its own quotes doubled) followed by the prefix star.
std::string fts_query(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) {
    if (!out.empty()) out += ' ';
    out += '"';
    for (char c : w) {
      if (c == '"') out += '"';
      out += c;
    }
    out += "\"*";
  }
  return out;
}

// The search's conditions on one message `mm`, added to `where` as one sub-select on the
// conversation of alias `x` (m or s), so that every word, every sender term and the account
// choice hold for the same message.
void add_search(Conditions& where, const MessageSearch& search, std::string_view x) {
  std::vector<std::string> message_conditions{"1=1"};
  if (!search.words.empty()) {
    message_conditions.push_back(
        fmt::format("mm.id IN (SELECT rowid FROM msg_fts WHERE msg_fts MATCH ?{})", where.next()));
    where.add_value(fts_query(search.words));
  }
  for (const std::string& term : search.from) {
    const int n = where.next();
    message_conditions.push_back(fmt::format("(lower(mm.from_name) LIKE ?{0} OR lower(mm.from_email) LIKE ?{0})", n));
    // Not escaped: '%' and '_' in a term act as wildcards.
    where.add_value("%" + term + "%");
  }
  if (search.account_ids) {
    std::string list;
    for (std::int64_t id : *search.account_ids) {
      if (!list.empty()) list += ",";
      list += fmt::format("?{}", where.next());
      where.add_value(id);
    }
    if (list.empty()) {  // no account matched: the id -1 belongs to none
      list = fmt::format("?{}", where.next());
      where.add_value(std::int64_t{-1});
    }
    message_conditions.push_back("mm.account_id IN (" + list + ")");
  }
  if (message_conditions.size() == 1) return;
  std::string joined;
  for (const std::string& c : message_conditions) {
    if (!joined.empty()) joined += " AND ";
    joined += c;
  }
  where.add(fmt::format(
      "({0}.account_id, {0}.thread_id) IN (SELECT mm.account_id, mm.thread_id FROM messages mm WHERE {1})", x, joined));
}

// The selection's conditions on the conversation of alias `x`, in the order the aggregate
// adds them. A folder's conversations come from the index msg_folder alone, which holds their
// keys, so the summaries are then read by key rather than scanned.
Conditions selection_conditions(const ThreadSelection& sel, std::string_view x) {
  Conditions where;
  where.add("1=1");
  if (const std::string_view message = forms(sel.condition).message; !message.empty()) {
    where.add(fmt::format("({0}.account_id, {0}.thread_id) IN (SELECT account_id, thread_id FROM messages WHERE {1})",
                          x, message));
  }
  if (sel.thread_id) where.add(fmt::format("{}.thread_id=?{{}}", x), *sel.thread_id);
  if (sel.folder) {
    const int n = where.next();
    where.add(fmt::format(
        "({0}.account_id, {0}.thread_id) IN (SELECT account_id, thread_id FROM messages INDEXED BY msg_folder WHERE "
        "account_id=?{1} AND folder=?{2})",
        x, n, n + 1));
    where.add_value(sel.folder->account);
    where.add_value(sel.folder->name);
  }
  if (sel.account) where.add(fmt::format("{}.account_id=?{{}}", x), *sel.account);
  if (sel.search) add_search(where, *sel.search, x);
  return where;
}

std::int64_t clamp_limit(std::int64_t limit) { return limit < 0 ? 0 : limit; }

Result<std::vector<ThreadSum>> select_newest(Connection& conn, std::string_view condition,
                                             std::optional<std::int64_t> account, std::string_view after,
                                             std::int64_t limit, std::int64_t now) {
  Conditions where;
  where.add(std::string(condition));
  if (account) where.add("+s.account_id=?{}", *account);
  const int limit_param = where.next();
  where.add_value(clamp_limit(limit));
  // Ties in `last` come in the index's reverse order: account, then thread id, descending.
  const std::string sql =
      fmt::format("{}{}WHERE {}{} ORDER BY s.last DESC, s.account_id DESC, s.thread_id DESC LIMIT ?{}", kSummaryColumns,
                  kSummaryFrom, where.joined(), after, limit_param);
  return run_cached(conn, sql, where, now);
}

// Adds the count's conditions on `s`: the view's own (term by term as its index states
// them), the flags, the account.
void add_count_conditions(Conditions& where, CountedView view, std::optional<std::int64_t> account, CountFlags flags) {
  where.add(qualified(count_forms(view).where));
  if (flags.unread) where.add("s.unread=1");
  if (flags.flagged) where.add("s.flagged=1");
  if (flags.attach) where.add("s.attach=1");
  if (account) where.add("s.account_id=?{}", *account);
}

Result<std::int64_t> count_of(Connection& conn, const std::string& sql, const Conditions& where) {
  auto st = TOVREL_TRY(conn.cached(sql));
  where.bind(*st);
  if (!TOVREL_TRY(st->step())) return std::int64_t{0};
  return ColumnReader(*st).integer(0);
}

}  // namespace

Result<ThreadSum> read_thread_sum_row(const Statement& row, std::int64_t now) {
  ColumnReader r(row);
  ThreadSum t;
  t.account_id = TOVREL_TRY(r.integer(0));
  t.thread_id = TOVREL_TRY(r.text(1));
  t.last = TOVREL_TRY(r.integer(2));
  t.inbox = TOVREL_TRY(r.flag(3));
  t.archive = TOVREL_TRY(r.flag(4));
  t.junk = TOVREL_TRY(r.flag(5));
  t.sent = TOVREL_TRY(r.flag(6));
  t.unread = TOVREL_TRY(r.flag(7));
  t.flagged = TOVREL_TRY(r.flag(8));
  t.attach = TOVREL_TRY(r.flag(9));
  t.cnt = TOVREL_TRY(r.integer(10));
  t.other = TOVREL_TRY(r.flag(11));
  const std::optional<std::int64_t> snooze_until = TOVREL_TRY(r.optional_integer(12));
  t.snooze_label = TOVREL_TRY(r.text(13));
  const std::int64_t bumped_at = TOVREL_TRY(r.integer(14));
  // `alive` matters only for a conversation with a message in the trash.
  if (TOVREL_TRY(r.flag(15))) t.trashed = !TOVREL_TRY(r.flag(16));
  t.sort_time = std::max(t.last, bumped_at);
  t.snoozed = snooze_until && now < *snooze_until;
  return t;
}

Result<std::vector<ThreadSum>> select_summary_rows(Connection& conn, std::optional<std::int64_t> account,
                                                   ThreadCondition condition, std::optional<std::string_view> thread_id,
                                                   std::int64_t now) {
  Conditions where;
  const std::string_view summary = forms(condition).summary;
  where.add(std::string(summary));
  if (account) {
    // With a partial index on the condition, the account is a filter (unary plus) rather than
    // the reason to prefer the whole table's key.
    where.add(thread_id || summary == "1=1" ? "s.account_id=?{}" : "+s.account_id=?{}", *account);
  }
  if (thread_id) where.add("s.thread_id=?{}", std::string(*thread_id));
  const std::string sql =
      fmt::format("{}{}WHERE {} ORDER BY s.account_id, s.thread_id", kSummaryColumns, kSummaryFrom, where.joined());
  return run_cached(conn, sql, where, now);
}

Result<std::vector<ThreadSum>> select_threads_aggregate(Connection& conn, const ThreadSelection& sel,
                                                        std::int64_t now) {
  const Conditions where = selection_conditions(sel, "m");
  const std::string sql = fmt::format(
      "{}  WHERE {} GROUP BY m.account_id, m.thread_id ORDER BY m.account_id, m.thread_id", kAggregate, where.joined());
  auto st = TOVREL_TRY(conn.prepare(sql));
  where.bind(st);
  return read_all(st, now);
}

Result<std::vector<ThreadSum>> select_threads(Connection& conn, const ThreadSelection& sel, std::int64_t now) {
  if (!sel.search && !sel.folder) {
    return select_summary_rows(conn, sel.account, sel.condition,
                               sel.thread_id ? std::optional<std::string_view>(*sel.thread_id) : std::nullopt, now);
  }
  // The summary rows of the conversations the sub-selects name: the triggers keep each equal
  // to its aggregate, and one key lookup per conversation is far cheaper than grouping its
  // messages again.
  const Conditions where = selection_conditions(sel, "s");
  const std::string sql = fmt::format("{}{}WHERE {}", kSummaryColumns, kSummaryFrom, where.joined());
  auto st = TOVREL_TRY(conn.prepare(sql));
  where.bind(st);
  std::vector<ThreadSum> rows = TOVREL_TRY(read_all(st, now));
  // Sorted here rather than by an ORDER BY: SQLite would copy thousands of rows of a search
  // through a sorter, where they mostly arrive in key order already.
  auto by_key = [](const ThreadSum& a, const ThreadSum& b) {
    return a.account_id != b.account_id ? a.account_id < b.account_id : a.thread_id < b.thread_id;
  };
  if (!std::is_sorted(rows.begin(), rows.end(), by_key)) std::sort(rows.begin(), rows.end(), by_key);
  return rows;
}

Result<std::vector<std::int64_t>> search_message_rows(Connection& conn, const std::vector<std::string>& words) {
  auto st = TOVREL_TRY(conn.cached("SELECT rowid FROM msg_fts WHERE msg_fts MATCH ?1 ORDER BY rowid"));
  st->bind(1, fts_query(words));
  std::vector<std::int64_t> out;
  while (TOVREL_TRY(st->step())) out.push_back(st->column_int(0));
  return out;
}

Result<std::vector<ThreadSum>> select_done_threads(Connection& conn, std::optional<std::int64_t> account,
                                                   std::int64_t limit, std::int64_t now) {
  return select_newest(conn, "s.archive=1 AND s.inbox=0 AND s.junk=0", account, "", limit, now);
}

Result<std::vector<ThreadSum>> select_sent_threads(Connection& conn, std::optional<std::int64_t> account,
                                                   std::int64_t limit, std::int64_t now) {
  return select_newest(conn, "s.sent=1", account, " AND s.junk=0", limit, now);
}

bool has_view_indexes(ThreadCondition condition) { return !forms(condition).name.empty(); }

const std::string& view_index_schema() {
  static const std::string schema = [] {
    std::string out;
    using C = ThreadCondition;
    for (C c : {C::kInbox, C::kJunk, C::kTrash, C::kFlagged}) {
      const ConditionForms f = forms(c);
      out += fmt::format(
          "CREATE INDEX IF NOT EXISTS ts_{}_last ON thread_sum(last DESC, account_id, thread_id) WHERE {};\n", f.name,
          f.where);
    }
    using V = CountedView;
    for (V v : {V::kInbox, V::kTrash, V::kPinned, V::kSpam, V::kSent}) {
      const CountForms f = count_forms(v);
      out += fmt::format(
          "CREATE INDEX IF NOT EXISTS ts_{}_count ON thread_sum(account_id, unread, flagged, attach{}) WHERE {};\n",
          f.name, f.columns, f.where);
    }
    return out;
  }();
  return schema;
}

Result<std::int64_t> count_view(Connection& conn, CountedView view, std::optional<std::int64_t> account,
                                CountFlags flags, std::int64_t now) {
  Conditions where;
  add_count_conditions(where, view, account, flags);
  const std::int64_t all =
      TOVREL_TRY(count_of(conn,
                          fmt::format("SELECT COUNT(*) FROM thread_sum s INDEXED BY ts_{}_count WHERE {}",
                                      count_forms(view).name, where.joined()),
                          where));
  if (view != CountedView::kInbox) return all;
  // The inbox view leaves out what is snoozed; the few snoozes drive that count.
  Conditions snoozed;
  snoozed.add("t.snooze_until>?{}", now);
  add_count_conditions(snoozed, view, account, flags);
  return all -
         TOVREL_TRY(count_of(conn, fmt::format("SELECT COUNT(*) {}WHERE {}", kStateFrom, snoozed.joined()), snoozed));
}

Result<std::int64_t> count_snoozed_inbox(Connection& conn, std::optional<std::int64_t> account, std::int64_t now) {
  Conditions snoozed;
  snoozed.add("t.snooze_until>?{}", now);
  add_count_conditions(snoozed, CountedView::kInbox, account, {});
  return count_of(conn, fmt::format("SELECT COUNT(*) {}WHERE {}", kStateFrom, snoozed.joined()), snoozed);
}

Result<std::int64_t> data_version(Connection& conn) {
  auto st = TOVREL_TRY(conn.cached("PRAGMA data_version"));
  if (!TOVREL_TRY(st->step())) return fail("PRAGMA data_version answered no row");
  return ColumnReader(*st).integer(0);
}

Result<bool> snooze_ends_between(Connection& conn, std::int64_t after, std::int64_t upto) {
  auto st = TOVREL_TRY(conn.cached("SELECT 1 FROM thread_state WHERE snooze_until>?1 AND snooze_until<=?2 LIMIT 1"));
  st->bind(1, after).bind(2, upto);
  return st->step();
}

Result<std::vector<std::pair<std::int64_t, std::int64_t>>> count_unread_inbox(Connection& conn, std::int64_t now) {
  std::map<std::int64_t, std::int64_t> per_account;
  {
    Conditions where;
    add_count_conditions(where, CountedView::kInbox, std::nullopt, {.unread = true});
    auto st = TOVREL_TRY(conn.cached(fmt::format(
        "SELECT s.account_id, COUNT(*) FROM thread_sum s INDEXED BY ts_inbox_count WHERE {} GROUP BY s.account_id",
        where.joined())));
    while (TOVREL_TRY(st->step())) {
      ColumnReader r(*st);
      per_account[TOVREL_TRY(r.integer(0))] += TOVREL_TRY(r.integer(1));
    }
  }
  Conditions snoozed;
  snoozed.add("t.snooze_until>?{}", now);
  add_count_conditions(snoozed, CountedView::kInbox, std::nullopt, {.unread = true});
  auto st = TOVREL_TRY(conn.cached(fmt::format("SELECT s.account_id {}WHERE {}", kStateFrom, snoozed.joined())));
  snoozed.bind(*st);
  while (TOVREL_TRY(st->step())) per_account[TOVREL_TRY(ColumnReader(*st).integer(0))] -= 1;
  std::vector<std::pair<std::int64_t, std::int64_t>> out;
  for (const auto& [account, n] : per_account)
    if (n > 0) out.emplace_back(account, n);
  return out;
}

Result<void> scan_threads_by_last(Connection& conn, ThreadCondition condition, std::optional<std::int64_t> account,
                                  std::int64_t now, const std::function<bool(ThreadSum&&)>& visit) {
  const ConditionForms f = forms(condition);
  Conditions where;
  where.add(std::string(f.summary));
  if (account) where.add("+s.account_id=?{}", *account);
  const std::string from = f.name.empty() ? std::string(kSummaryFrom)
                                          : fmt::format(
                                                "  FROM thread_sum s INDEXED BY ts_{}_last LEFT JOIN thread_state t ON "
                                                "t.account_id=s.account_id AND t.thread_id=s.thread_id\n",
                                                f.name);
  const std::string sql = fmt::format("{}{}WHERE {} ORDER BY s.last DESC, s.account_id, s.thread_id", kSummaryColumns,
                                      from, where.joined());
  auto st = TOVREL_TRY(conn.cached(sql));
  where.bind(*st);
  while (TOVREL_TRY(st->step())) {
    if (!visit(TOVREL_TRY(read_thread_sum_row(*st, now)))) break;
  }
  return {};
}

Result<std::vector<ThreadSum>> select_bumped_threads(Connection& conn, ThreadCondition condition,
                                                     std::optional<std::int64_t> account, std::int64_t now) {
  Conditions where;
  where.add("t.bumped_at>0 AND t.bumped_at>s.last");
  // Unary plus: each summary is fetched by its key, not through a partial index and back.
  where.add("+" + std::string(forms(condition).summary));
  if (account) where.add("s.account_id=?{}", *account);
  const std::string sql =
      fmt::format("{}{}WHERE {} ORDER BY s.account_id, s.thread_id", kSummaryColumns, kStateFrom, where.joined());
  return run_cached(conn, sql, where, now);
}

Result<std::vector<ThreadSum>> select_snoozed_threads(Connection& conn, ThreadCondition condition,
                                                      std::optional<std::int64_t> account, std::int64_t now) {
  Conditions where;
  where.add("t.snooze_until>?{}", now);
  where.add("+" + std::string(forms(condition).summary));
  if (account) where.add("s.account_id=?{}", *account);
  const std::string sql =
      fmt::format("{}{}WHERE {} ORDER BY s.account_id, s.thread_id", kSummaryColumns, kStateFrom, where.joined());
  return run_cached(conn, sql, where, now);
}

}  // namespace tovrel::db
