/*
 * Opens a short-lived IMAP connection for an account and reads message source over it.
 * fetch_raw_message joins the steps: it copies the message's server location and account out of
 * the database under the lock, releases the lock, then connects, fetches and logs out. The lock is
 * therefore not held while waiting for the network.
 */
#include "fetch/server_link.h"

#include "db/message_fetch.h"
#include "engine/imap_mail_session.h"
#include "engine/login_secret.h"
#include "imap/session/connect.h"

namespace tovrel::fetch {

Result<db::Account> load_account_or_fail(db::DbHandle& writer, std::int64_t account_id) {
  auto guard = db::lock_db(writer);
  auto account = TOVREL_TRY(db::load_account(guard.conn(), account_id));
  if (!account) return fail("account not found");
  return std::move(*account);
}

Result<std::unique_ptr<imap::ImapSession>> connect_account(const db::Account& account) {
  const std::string secret = TOVREL_TRY(engine::get_login_secret(account));
  return imap::connect_imap(engine::imap_account_of(account), secret);
}

void log_out(std::unique_ptr<imap::ImapSession> session) {
  if (session != nullptr) (void)session->logout();
}

Result<std::string> fetch_uid_body(imap::ImapSession& session, const std::string& folder, std::uint32_t uid) {
  TOVREL_TRY(session.examine(folder, false));
  std::optional<std::string> body;
  const std::uint32_t one[] = {uid};
  TOVREL_TRY(session.uid_fetch_bodies(imap::SequenceSet::of(one), [&](imap::FetchedMessage&& m) -> Result<void> {
    // The first answer with both a UID and a section wins; others are passed over, as a server may
    // send FETCH data that carries flags alone.
    if (!body && m.uid && m.section) body = std::move(*m.section);
    return {};
  }));
  if (!body) return fail("Message is no longer on the server");
  return std::move(*body);
}

Result<std::string> fetch_raw_message(db::DbHandle& writer, std::int64_t id) {
  db::ServerCopy copy;
  db::Account account;
  {
    auto guard = db::lock_db(writer);
    copy = TOVREL_TRY(db::find_server_copy(guard.conn(), id));
    auto found = TOVREL_TRY(db::load_account(guard.conn(), copy.account_id));
    if (!found) return fail("account not found");
    account = std::move(*found);
  }
  auto session = TOVREL_TRY(connect_account(account));
  // The result stays unchecked until after the logout, so a failed fetch also ends the session
  // politely.
  auto raw = fetch_uid_body(*session, copy.folder, copy.uid);
  log_out(std::move(session));
  return raw;
}

}  // namespace tovrel::fetch
