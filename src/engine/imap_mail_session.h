// The engine's MailSession over a real IMAP session, and the engine's links to a real server:
//
//   EngineIo io;
//   use_imap_server(io);   // login_secret, connect, is_connection_error
//   io.round = ...;        // the sync round
//
// The folder sync reaches the IMAP commands it needs through imap().
#pragma once

#include <memory>
#include <string>

#include "db/accounts.h"
#include "engine/mail_session.h"
#include "engine/run_engine.h"
#include "imap/session/connect.h"
#include "imap/session/session.h"

namespace tovrel::engine {

class ImapMailSession final : public MailSession {
 public:
  // `account` names the account in the log.
  explicit ImapMailSession(std::unique_ptr<imap::ImapSession> session, std::int64_t account = 0)
      : session_(std::move(session)), account_(account) {}

  Result<std::set<std::string>> capabilities() override;
  // LIST "" "*"; a folder without a delimiter gets "/". A folder whose name holds CR, LF or
  // NUL cannot be named in a command and is passed over, logged once per account and name.
  Result<std::vector<ListedFolder>> list_folders() override;
  Result<std::optional<imap::PersonalNamespace>> personal_namespace() override;
  Result<void> create_folder(const std::string& name) override;
  Result<void> subscribe_folder(const std::string& name) override;
  Result<IdleOutcome> wait_in_idle(std::chrono::milliseconds wait, WakeSignal& wake,
                                   const std::optional<imap::MailboxMark>& inbox_seen) override;

  imap::ImapSession& imap() { return *session_; }

 private:
  std::unique_ptr<imap::ImapSession> session_;
  std::int64_t account_;
};

// What signing in reads of the account.
imap::ImapAccount imap_account_of(const db::Account& account);

// connect_imap for the account, its session wrapped for the engine.
Result<std::unique_ptr<MailSession>> connect_mail_session(const db::Account& account, const std::string& secret);

// Points the engine's secret, connection and connection-error test at the real ones.
void use_imap_server(EngineIo& io);

}  // namespace tovrel::engine
