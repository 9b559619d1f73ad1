/*
 * Takes an account's settings to a signed-in session, with one deadline over all steps.
 * connect_imap() fixes that deadline, then open_imap_session() connects, secures the connection
 * and signs in. TLS from the first byte comes before the greeting is read, STARTTLS after it. A
 * step that fails returns at once, and the owning pointers release the connection.
 */
#include "imap/session/connect.h"

#include "lib/utf8.h"
#include "net/server_name.h"
#include "oauth/providers.h"
#include "oauth/token_cache.h"

namespace tovrel::imap {

std::string sign_in_user(const ImapAccount& account) {
  const std::string_view user = utf8::trim(account.username);
  return std::string(user.empty() ? utf8::trim(account.email) : user);
}

bool uses_starttls(const ImapAccount& account) { return account.security == "starttls"; }

Result<std::unique_ptr<ImapSession>> open_imap_session(const ImapAccount& account, const std::string& secret,
                                                       std::optional<net::Clock::time_point> deadline) {
  std::unique_ptr<net::Transport> transport = TOVREL_TRY(net::Transport::connect(account.host, account.port, deadline));
  transport->set_deadline(deadline);
  // Only failure matters here: a host that does not parse ends the attempt before the secret is
  // sent.
  TOVREL_TRY(net::parse_server_name(account.host));

  const bool starttls = uses_starttls(account);
  if (!starttls) {
    if (auto tls = transport->start_tls(account.host); !tls) {
      return std::unexpected(std::move(tls).error().context("TLS handshake failed"));
    }
  }
  std::unique_ptr<ImapSession> session = TOVREL_TRY(ImapSession::over(std::move(transport)));
  if (!starttls) {
    if (!TOVREL_TRY(session->read_greeting())) return fail("Server closed the connection");
  } else {
    // A connection that has already ended is not reported here: STARTTLS then fails.
    TOVREL_TRY(session->read_greeting());
    TOVREL_TRY(session->start_tls(account.host));
  }

  const std::string user = sign_in_user(account);
  if (const oauth::OAuthProvider* provider = oauth::find_oauth_provider(account.auth)) {
    // Errors other than a refused sign-in leave the cached tokens in place.
    if (auto r = session->authenticate_xoauth2(user, secret, provider->name); !r) {
      // The server refused this token: the next attempt must not offer it again.
      if (r.error().is_auth()) oauth::forget_oauth_tokens(account.id);
      return std::unexpected(std::move(r).error());
    }
  } else {
    TOVREL_TRY(session->login(user, secret));
  }
  // The deadline covered the setup alone; left in place, it would cut off later commands.
  session->set_deadline(std::nullopt);
  return session;
}

Result<std::unique_ptr<ImapSession>> connect_imap(const ImapAccount& account, const std::string& secret,
                                                  std::chrono::milliseconds limit) {
  // Fixed once, so the steps share it: with a limit of 30 s, 20 s spent connecting leave 10 s for
  // the rest.
  const net::Clock::time_point deadline = net::Clock::now() + limit;
  auto session = open_imap_session(account, secret, deadline);
  // Whatever step the limit cut short, the attempt reports only that it ran out of time.
  if (!session && net::Clock::now() >= deadline) return fail(net::kTimedOut);
  // A session that became ready just past the deadline is still returned.
  return session;
}

}  // namespace tovrel::imap
