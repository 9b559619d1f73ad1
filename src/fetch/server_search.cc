/*
 * Sends a text query to the mail server of each account and stores matches that the database
 * lacks. server_search reduces the query to plain words, search_account opens one connection per
 * account and picks the folders, and search_folder searches, downloads and stores. The database
 * lock is taken in short blocks between network steps, so a slow server does not hold up other
 * users of the store. Counts add up on the way back and decide whether a change event is sent.
 */
#include "fetch/server_search.h"

#include <algorithm>
#include <functional>

#include <fmt/format.h>

#include "convs/search_query.h"
#include "db/folders.h"
#include "db/messages.h"
#include "engine/discovery.h"
#include "engine/sync_folders.h"
#include "fetch/server_link.h"
#include "lib/clock.h"
#include "lib/utf8.h"
#include "parse/message.h"

namespace tovrel::fetch {
namespace {

std::string join_words(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

// Searches one folder and stores what the store lacks; answers how many were stored.
Result<std::int64_t> search_folder(db::DbHandle& writer, imap::ImapSession& session, const db::Account& account,
                                   const engine::SyncFolder& folder, bool gmail, const std::string& text) {
  TOVREL_TRY(session.examine(folder.name, false));
  std::vector<std::uint32_t> found = TOVREL_TRY(session.uid_search_text(gmail ? "X-GM-RAW" : "TEXT", text));
  // UIDs grow as messages arrive in a folder, so descending order puts the latest arrivals first.
  std::sort(found.begin(), found.end(), std::greater<>());
  std::set<std::uint32_t> stored;
  {
    auto guard = db::lock_db(writer);
    stored = db::uid_set_of(TOVREL_TRY(db::load_folder_flags(guard.conn(), account.id, folder.name)));
  }
  std::vector<std::uint32_t> wanted;
  for (std::uint32_t uid : found) {
    // The limit counts missing messages, not matches. With UIDs 1 to 100 found and 81 to 100
    // stored, the list becomes 80 down to 51.
    if (wanted.size() == kServerSearchBatch) break;
    if (!stored.contains(uid)) wanted.push_back(uid);
  }
  if (wanted.empty()) return 0;

  TOVREL_TRY(session.examine(folder.name, false));
  std::vector<imap::FetchedMessage> answers;
  TOVREL_TRY(session.uid_fetch_bodies(imap::SequenceSet::of(wanted), [&](imap::FetchedMessage&& m) -> Result<void> {
    answers.push_back(std::move(m));
    return {};
  }));

  std::int64_t count = 0;
  // All answers are in memory by now, so the lock covers parsing and storing but no download.
  auto guard = db::lock_db(writer);
  for (const imap::FetchedMessage& m : answers) {
    if (!m.uid || !m.section || m.has_flag("\\Deleted") || m.has_flag("\\Draft")) continue;
    // A message without a usable date of its own falls back to the server's arrival time, or to
    // the current time when the server gave none.
    const auto parsed = parse::parse_message(
        *m.section, {.fallback_date = m.internal_date.value_or(unix_time_now()), .embed_images = false});
    // One unreadable message is passed over uncounted and does not stop the others.
    if (!parsed) continue;
    db::MessageCopy copy{account.id,           folder.name,
                         folder.role,          static_cast<std::int64_t>(*m.uid),
                         m.has_flag("\\Seen"), m.has_flag("\\Flagged")};
    // One transaction per message: a failed store leaves no half-written row behind.
    TOVREL_TRY(db::in_transaction(guard.conn(), db::Transaction::Mode::kDeferred,
                                  [&] { return db::store_message(guard.conn(), copy, *parsed); }));
    ++count;
  }
  return count;
}

Result<std::int64_t> search_account(db::DbHandle& writer, const db::Account& account, const std::string& text) {
  auto session = TOVREL_TRY(connect_account(account));
  std::vector<engine::SyncFolder> folders;
  bool gmail = false;
  {
    auto guard = db::lock_db(writer);
    folders = engine::list_sync_folders(guard.conn(), account);
    gmail = engine::is_gmail_account(account);
  }
  std::int64_t count = 0;
  for (const engine::SyncFolder& folder : folders) {
    if (gmail ? folder.role != "archive" : folder.role == "junk") continue;
    count += TOVREL_TRY(search_folder(writer, *session, account, folder, gmail, text));
  }
  log_out(std::move(session));
  return count;
}

}  // namespace

Result<std::int64_t> server_search(db::DbHandle& writer, const platform::AppSlot& app, std::string_view query) {
  const std::string text = join_words(convs::parse_search_query(query).words);
  if (utf8::trim(text).empty()) return 0;
  std::vector<db::Account> accounts;
  {
    auto guard = db::lock_db(writer);
    accounts = TOVREL_TRY(db::list_accounts(guard.conn()));
  }
  std::int64_t total = 0;
  std::vector<std::string> errors;
  for (const db::Account& account : accounts) {
    auto found = search_account(writer, account, text);
    if (found) {
      total += *found;
    } else {
      errors.push_back(fmt::format("{}: {}", account.name, error_text(found.error())));
    }
  }
  // Stored mail outweighs errors: with 3 messages from one account and a failure on another, the
  // answer is 3 and the error text is dropped.
  if (total > 0) {
    platform::emit_mail_changed(app);
    return total;
  }
  if (!errors.empty()) return fail(fmt::format("{}", fmt::join(errors, "; ")));
  return 0;
}

}  // namespace tovrel::fetch
