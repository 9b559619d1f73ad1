/*
 * The constructor gives the session a callback that receives the awaited item when a read stalls
 * and nothing when the stall ends. The first kind of call saves the account's status and
 * overwrites it, the second puts it back. The destructor clears the callback, which captures this
 * object.
 */
#include "engine/stall_status.h"

#include <fmt/format.h>

namespace tovrel::engine {

StallStatus::StallStatus(imap::ImapSession& session, const EngineEnv& env, const db::Account& account,
                         std::chrono::milliseconds after)
    : session_(session) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(after).count();
  session_.set_stall_notice(after, [this, &env, &account, seconds](std::optional<std::string> waiting) {
    if (waiting) {
      // Without a registry or an entry for the account nothing is saved, and the end of the stall
      // then leaves the status alone.
      replaced_.reset();
      if (env.registry != nullptr) {
        for (const SyncStatus& s : env.registry->statuses())
          if (s.acc == account.id) replaced_ = s;
      }
      env.set_status(account.id, "syncing", 0, 0,
                     fmt::format("{}: nothing received for {} s, waiting for {}", account.name, seconds, *waiting));
    } else if (replaced_) {
      env.set_status(account.id, replaced_->state, replaced_->done, replaced_->total, replaced_->message);
      replaced_.reset();
    }
  });
}

StallStatus::~StallStatus() { session_.set_stall_notice(kStallNotice, nullptr); }

}  // namespace tovrel::engine
