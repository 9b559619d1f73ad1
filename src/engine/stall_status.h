// While a read of the sync round waits for the server, the account's status says what it is
// waiting for, so that a server that announced a large message and then fell silent does not
// show "Syncing ..." for the whole read limit.
#pragma once

#include <chrono>
#include <optional>

#include "db/accounts.h"
#include "engine/env.h"
#include "engine/status.h"
#include "imap/session/session.h"

namespace tovrel::engine {

// How long a read may wait for the server before the account's status says what it waits for.
inline constexpr std::chrono::seconds kStallNotice{30};

// For its lifetime, a read on `session` that waits `after` sets the account's status to
// "syncing" with "{name}: nothing received for {n} s, waiting for {what}"; when bytes come
// again the status it replaced is put back. `env` and `account` are borrowed and must outlive
// the object. The session's thread only.
class StallStatus {
 public:
  StallStatus(imap::ImapSession& session, const EngineEnv& env, const db::Account& account,
              std::chrono::milliseconds after = kStallNotice);
  ~StallStatus();
  StallStatus(const StallStatus&) = delete;
  StallStatus& operator=(const StallStatus&) = delete;

 private:
  imap::ImapSession& session_;
  std::optional<SyncStatus> replaced_;  // the status the stall notice replaced
};

}  // namespace tovrel::engine
