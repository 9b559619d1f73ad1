#include "db/threading.h"

#include <algorithm>

namespace tovrel::db {
namespace {

// The first row's thread_id of a lookup by (account, text id); none when no row matches.
Result<std::optional<std::string>> lookup(Connection& conn, std::string_view sql, std::int64_t account,
                                          std::string_view id) {
  auto st = TOVREL_TRY(conn.cached(sql));
  st->bind(1, account).bind(2, id);
  if (!TOVREL_TRY(st->step())) return std::optional<std::string>();
  return std::optional<std::string>(st->column_text(0));
}

// Without INDEXED BY, SQLite prefers the covering index msg_groups, which matches only the
// account and so reads every message of the account for each lookup: storing n messages then
// costs n squared. msg_mid finds the id directly.
constexpr std::string_view kByMessageId =
    "SELECT thread_id FROM messages INDEXED BY msg_mid WHERE account_id=?1 AND message_id=?2 LIMIT 1";
constexpr std::string_view kByThreadId = "SELECT thread_id FROM messages WHERE account_id=?1 AND thread_id=?2 LIMIT 1";
constexpr std::string_view kByReference = "SELECT thread_id FROM msg_refs WHERE account_id=?1 AND ref_id=?2 LIMIT 1";

}  // namespace

Result<std::string> choose_thread(Connection& conn, std::int64_t account, std::string_view message_id,
                                  const std::vector<std::string>& refs, const std::vector<std::string>& in_reply_to) {
  // References first: its first id is the root, which is the thread most likely stored.
  for (const auto* list : {&refs, &in_reply_to}) {
    for (const std::string& id : *list) {
      auto found = TOVREL_TRY(lookup(conn, kByMessageId, account, id));
      if (found) return std::move(*found);
    }
  }
  if (auto found = TOVREL_TRY(lookup(conn, kByThreadId, account, message_id))) return std::move(*found);
  if (auto found = TOVREL_TRY(lookup(conn, kByReference, account, message_id))) return std::move(*found);
  if (!refs.empty()) return refs.front();
  if (!in_reply_to.empty()) return in_reply_to.front();
  return std::string(message_id);
}

Result<void> insert_message_refs(Connection& conn, std::int64_t account, const std::vector<std::string>& refs,
                                 const std::vector<std::string>& in_reply_to, std::string_view thread) {
  std::vector<std::string_view> ids;
  ids.reserve(refs.size() + in_reply_to.size());
  ids.insert(ids.end(), refs.begin(), refs.end());
  ids.insert(ids.end(), in_reply_to.begin(), in_reply_to.end());
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  if (ids.empty()) return {};
  auto st = TOVREL_TRY(conn.cached("INSERT INTO msg_refs(account_id,ref_id,thread_id) VALUES(?1,?2,?3)"));
  for (std::string_view id : ids) {
    TOVREL_TRY(st->bind(1, account).bind(2, id).bind(3, thread).run());
  }
  return {};
}

}  // namespace tovrel::db
