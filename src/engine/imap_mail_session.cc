#include "engine/imap_mail_session.h"

#include <fmt/format.h>

#include <mutex>
#include <set>
#include <utility>

#include "engine/login_secret.h"
#include "imap/session/imap_error.h"
#include "imap/session/imap_string.h"
#include "lib/log.h"

namespace tovrel::engine {
namespace {

// A folder name for the log, each control byte written as an escape so that a CR or LF in it
// cannot end or forge the line.
std::string visible_name(std::string_view name) {
  std::string out;
  for (const char c : name) {
    switch (c) {
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          out += fmt::format("\\x{:02x}", static_cast<unsigned char>(c));
        } else {
          out += c;
        }
    }
  }
  return out;
}

// Whether the passed-over folder is logged now: once per account and name while the program
// runs, not at every round.
bool first_time_passed_over(std::int64_t account, const std::string& name) {
  static std::mutex mu;
  static std::set<std::pair<std::int64_t, std::string>> told;  // guarded by mu
  std::lock_guard lock(mu);
  return told.emplace(account, name).second;
}

}  // namespace

Result<std::set<std::string>> ImapMailSession::capabilities() { return session_->capabilities(); }

Result<std::vector<ListedFolder>> ImapMailSession::list_folders() {
  const std::vector<imap::ListedMailbox> listed = TOVREL_TRY(session_->list("", "*"));
  std::vector<ListedFolder> out;
  out.reserve(listed.size());
  for (const imap::ListedMailbox& m : listed) {
    // IMAP cannot name such a folder in a command (a literal may carry CR and LF, but no server
    // parses a line break in a mailbox name as part of it): the folder cannot be opened.
    if (!imap::can_send(m.name)) {
      if (first_time_passed_over(account_, m.name))
        log::warn(log::kEngine, "account {}: passing over the folder \"{}\": its name holds a line break or NUL byte",
                  account_, visible_name(m.name));
      continue;
    }
    out.push_back({m.name, m.delimiter ? std::string(1, *m.delimiter) : std::string("/"), m.attributes});
  }
  return out;
}

Result<std::optional<imap::PersonalNamespace>> ImapMailSession::personal_namespace() {
  return session_->personal_namespace();
}

Result<void> ImapMailSession::create_folder(const std::string& name) { return session_->create(name); }

Result<void> ImapMailSession::subscribe_folder(const std::string& name) { return session_->subscribe(name); }

Result<IdleOutcome> ImapMailSession::wait_in_idle(std::chrono::milliseconds wait, WakeSignal& wake,
                                                  const std::optional<imap::MailboxMark>& inbox_seen) {
  return session_->wait_in_idle(wait, wake, inbox_seen);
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
  return std::make_unique<ImapMailSession>(std::move(session), account.id);
}

void use_imap_server(EngineIo& io) {
  io.login_secret = get_login_secret;
  io.connect = connect_mail_session;
  io.is_connection_error = imap::is_connection_error;
}

}  // namespace tovrel::engine
