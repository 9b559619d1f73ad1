#include "engine/imap_mail_session.h"

#include "engine/login_secret.h"
#include "imap/session/imap_error.h"

namespace tovrel::engine {

Result<std::set<std::string>> ImapMailSession::capabilities() { return session_->capabilities(); }

Result<std::vector<ListedFolder>> ImapMailSession::list_folders() {
  const std::vector<imap::ListedMailbox> listed = TOVREL_TRY(session_->list("", "*"));
  std::vector<ListedFolder> out;
  out.reserve(listed.size());
  for (const imap::ListedMailbox& m : listed) {
    out.push_back({m.name, m.delimiter ? std::string(1, *m.delimiter) : std::string("/"), m.attributes});
  }
  return out;
}

Result<std::optional<imap::PersonalNamespace>> ImapMailSession::personal_namespace() {
  return session_->personal_namespace();
}

Result<void> ImapMailSession::create_folder(const std::string& name) { return session_->create(name); }

Result<void> ImapMailSession::subscribe_folder(const std::string& name) { return session_->subscribe(name); }

Result<IdleOutcome> ImapMailSession::wait_in_idle(std::chrono::milliseconds wait, WakeSignal& wake) {
  return session_->wait_in_idle(wait, wake);
}

imap::ImapAccount imap_account_of(const db::Account& account) {
  imap::ImapAccount a;
  a.id = account.id;
  a.email = account.email;
  a.username = account.username;
  a.host = account.imap_host;
  a.port = account.imap_port;
  a.security = account.imap_security;
  a.auth = account.auth;
  return a;
}

Result<std::unique_ptr<MailSession>> connect_mail_session(const db::Account& account, const std::string& secret) {
  std::unique_ptr<imap::ImapSession> session = TOVREL_TRY(imap::connect_imap(imap_account_of(account), secret));
  return std::make_unique<ImapMailSession>(std::move(session));
}

void use_imap_server(EngineIo& io) {
  io.login_secret = get_login_secret;
  io.connect = connect_mail_session;
  io.is_connection_error = imap::is_connection_error;
}

}  // namespace tovrel::engine
