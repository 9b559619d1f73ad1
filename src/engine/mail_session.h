// What the engine asks of a signed-in IMAP session. The IMAP layer provides the real one;
// the engine never sees the wire.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/folder_roles.h"
#include "imap/session/idle_outcome.h"
#include "imap/session/session.h"
#include "lib/error.h"
#include "lib/wake_signal.h"

namespace tovrel::engine {

using imap::IdleOutcome;

class MailSession {
 public:
  virtual ~MailSession() = default;
  // The capability names the server announces now (CAPABILITY).
  virtual Result<std::set<std::string>> capabilities() = 0;
  // Every folder: LIST "" "*".
  virtual Result<std::vector<ListedFolder>> list_folders() = 0;
  // NAMESPACE's personal namespace, asked only of a server that announced NAMESPACE; none
  // when it names none. A session that cannot ask answers none.
  virtual Result<std::optional<imap::PersonalNamespace>> personal_namespace() { return std::nullopt; }
  virtual Result<void> create_folder(const std::string& name) = 0;
  virtual Result<void> subscribe_folder(const std::string& name) = 0;
  // SELECT INBOX, IDLE until news, the wake signal or `wait`, then DONE. Its own time limits
  // report "Connection timed out"; any failure loses the session. An inbox that the SELECT
  // shows otherwise than `inbox_seen` (the last synchronisation's view) is news at once.
  virtual Result<IdleOutcome> wait_in_idle(std::chrono::milliseconds wait, WakeSignal& wake,
                                           const std::optional<imap::MailboxMark>& inbox_seen) = 0;
};

}  // namespace tovrel::engine
