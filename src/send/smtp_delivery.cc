/*
 * Maps a stored account to SMTP client settings and makes one delivery with them. smtp_send builds
 * the settings first, so an unusable host name fails before a connection is opened.
 */
#include "send/smtp_delivery.h"

#include "lib/utf8.h"
#include "net/server_name.h"
#include "oauth/providers.h"

namespace tovrel::send {

Result<smtp::SmtpSettings> build_smtp_transport(const db::Account& account, const std::string& secret) {
  // The certificate is checked against the host as stored; a host that is neither a DNS name
  // nor an IP literal cannot be.
  TOVREL_TRY(net::parse_server_name(account.smtp_host));
  smtp::SmtpSettings s;
  s.host = account.smtp_host;
  s.port = account.smtp_port;
  // An exact comparison: any other value, an empty one included, gives TLS from the first byte.
  s.starttls = account.smtp_security == "starttls";
  s.greeting_name = smtp::default_greeting_name();
  s.user = std::string(utf8::trim(account.username));
  if (s.user.empty()) s.user = std::string(utf8::trim(account.email));
  s.secret = secret;
  // The same `secret` field holds an OAuth token or a password; this choice tells the client
  // which.
  s.mechanisms =
      oauth::find_oauth_provider(account.auth) != nullptr ? smtp::Mechanisms::kXoauth2 : smtp::Mechanisms::kPassword;
  s.timeout = std::chrono::seconds(60);
  return s;
}

Result<void> smtp_send(const db::Account& account, const std::string& secret, const drafts::OutgoingMessage& message,
                       const std::function<void()>& accepted) {
  const auto settings = TOVREL_TRY(build_smtp_transport(account, secret));
  auto sent = smtp::deliver(settings, message.envelope.sender, message.envelope.recipients, message.bytes, accepted);
  // "Sending failed" becomes the outer message, while the server's reply stays in the chain, where
  // the outbox sender looks for signs of a refused sign-in.
  if (!sent) return std::unexpected(std::move(sent).error().context("Sending failed"));
  return {};
}

}  // namespace tovrel::send
