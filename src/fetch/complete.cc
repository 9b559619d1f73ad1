/*
 * Groups the wanted messages by account, then downloads, parses and stores them one at a time over
 * one session per account.
 */
#include "fetch/complete.h"

#include <map>

#include "db/message_fetch.h"
#include "fetch/server_link.h"
#include "lib/clock.h"
#include "parse/message.h"

namespace tovrel::fetch {

Result<std::int64_t> complete_messages(db::DbHandle& writer, const std::vector<std::int64_t>& ids) {
  struct Item {
    std::int64_t id;
    db::ServerCopy copy;
  };
  std::map<std::int64_t, std::vector<Item>> groups;  // by account id, ascending
  {
    auto guard = db::lock_db(writer);
    for (std::int64_t id : ids) {
      if (auto copy = db::partial_server_copy(guard.conn(), id)) groups[copy->account_id].push_back({id, *copy});
    }
  }

  std::int64_t completed = 0;
  for (const auto& [account_id, items] : groups) {
    // An account that cannot be loaded or connected ends the call, so accounts with higher ids are
    // not tried.
    const db::Account account = TOVREL_TRY(load_account_or_fail(writer, account_id));
    auto session = TOVREL_TRY(connect_account(account));
    for (const Item& item : items) {
      // An error drops the session without LOGOUT: it may be unusable.
      const std::string raw = TOVREL_TRY(fetch_uid_body(*session, item.copy.folder, item.copy.uid));
      const auto parsed = parse::parse_message(raw, {.fallback_date = unix_time_now(), .embed_images = false});
      if (!parsed) continue;
      // Locked anew for each message and only after its download, so other users of the writer do
      // not wait for that transfer.
      auto guard = db::lock_db(writer);
      TOVREL_TRY(db::save_completed_message(guard.conn(), item.id, *parsed));
      ++completed;
    }
    log_out(std::move(session));
  }
  return completed;
}

}  // namespace tovrel::fetch
