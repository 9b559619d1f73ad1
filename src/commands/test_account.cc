#include "commands/test_account.h"

#include "engine/imap_mail_session.h"
#include "engine/login_secret.h"
#include "imap/session/connect.h"
#include "oauth/providers.h"
#include "platform/secrets.h"
#include "send/smtp_delivery.h"

namespace tovrel::commands {
namespace {

// The secret of the test; empty when there is none to test with.
Result<std::string> test_secret(const db::Account& account, const std::string& password) {
  if (!password.empty() || account.id < 1) return password;
  // A saved OAuth account keeps a refresh token, which only its provider may see: the servers
  // get an access token made from it, as the engine signs in.
  if (oauth::find_oauth_provider(account.auth) != nullptr) return engine::get_login_secret(account);
  return platform::load_secret(account.id).value_or("");
}

}  // namespace

std::optional<std::string> test_account(const db::Account& account, const std::string& password, TestLimits limits) {
  auto secret = test_secret(account, password);
  if (!secret) return error_text(secret.error());
  if (secret->empty()) return "Enter the password";

  {
    auto session = imap::connect_imap(engine::imap_account_of(account), *secret, limits.imap);
    if (!session) return error_text(session.error());
    // The goodbye is bounded like the sign-in; its outcome does not count.
    (*session)->set_deadline(net::Clock::now() + limits.imap);
    (void)(*session)->logout();
  }

  auto settings = send::build_smtp_transport(account, *secret);
  if (!settings) return error_text(settings.error());
  settings->timeout = limits.smtp;
  auto checked = smtp::check_connection(*settings);
  if (!checked) return error_text(std::move(checked).error().context("Cannot connect to the SMTP server"));
  if (*checked == smtp::CheckOutcome::kNoopRefused) return "SMTP server did not accept the connection";
  return std::nullopt;
}

}  // namespace tovrel::commands
