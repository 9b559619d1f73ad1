#include "imap/session/session.h"

#include <fmt/format.h>
#include <libetpan/libetpan.h>

#include <algorithm>

#include "imap/session/etpan_owners.h"
#include "imap/session/imap_error.h"
#include "imap/session/imap_string.h"
#include "lib/base64.h"

// The steps of signing in: the greeting, STARTTLS and the two sign-in methods.
namespace tovrel::imap {
namespace {

std::string base64(std::string_view bytes) { return base64_encode(bytes); }

}  // namespace

Result<bool> ImapSession::read_greeting() {
  TOVREL_TRY(begin_command(""));
  const int r = mailimap_connect(imap_, imap_->imap_stream);
  switch (r) {
    case MAILIMAP_NO_ERROR_AUTHENTICATED:
    case MAILIMAP_NO_ERROR_NON_AUTHENTICATED:
    case MAILIMAP_ERROR_DONT_ACCEPT_CONNECTION:
      // PREAUTH and BYE greetings are not told apart: the sign-in follows either way.
      imap_->imap_state = MAILIMAP_STATE_NON_AUTHENTICATED;
      return true;
    default:
      // The end of the connection may show as a stream or as a parse error.
      if (transport_->peer_closed()) return false;
      return std::unexpected(failure(r));
  }
}

Result<void> ImapSession::start_tls(const std::string& server_name) {
  TOVREL_TRY(begin_command("STARTTLS"));
  const int r = mailimap_starttls(imap_);
  // Anything already read past the answer was sent before TLS but would be taken as if it came
  // through it: a man in the middle could inject answers that way (CVE-2020-15953 and kin).
  if (imap_->imap_stream->read_buffer_len != 0) return fail("the server sent data ahead of the TLS handshake");
  if (r != MAILIMAP_NO_ERROR) return std::unexpected(failure(r));
  TOVREL_TRY(transport_->start_tls(server_name));
  // What the server announced over the plain connection may have been forged.
  if (imap_->imap_connection_info != nullptr && imap_->imap_connection_info->imap_capability != nullptr) {
    mailimap_capability_data_free(imap_->imap_connection_info->imap_capability);
    imap_->imap_connection_info->imap_capability = nullptr;
  }
  return {};
}

Result<void> ImapSession::login(std::string_view user, std::string_view password) {
  if (!can_send(user) || !can_send(password))
    return fail("the user name or password holds a line break or NUL byte, which IMAP cannot send");
  mailstream_set_privacy(imap_->imap_stream, 0);
  auto r = run({{"LOGIN "}, {quoted(user)}, {" "}, {quoted(password)}});
  mailstream_set_privacy(imap_->imap_stream, 1);
  if (!r) {
    if (imap_->imap_response != nullptr) return std::unexpected(Error::auth("Sign-in refused: " + r.error().message()));
    return r;
  }
  imap_->imap_state = MAILIMAP_STATE_AUTHENTICATED;
  return {};
}

Result<void> ImapSession::authenticate_xoauth2(std::string_view user, std::string_view access_token,
                                               std::string_view provider_name) {
  std::string message = "user=";
  message.append(user)
      .append(
          "\x01"
          "auth=Bearer ")
      .append(access_token)
      .append("\x01\x01");
  const std::string initial = base64(message);

  TOVREL_TRY(begin_command("AUTHENTICATE"));
  mailstream* s = imap_->imap_stream;
  mailstream_set_privacy(s, 0);
  struct RestorePrivacy {
    mailstream* s;
    ~RestorePrivacy() { mailstream_set_privacy(s, 1); }
  } restore{s};

  if (const int r = mailimap_send_current_tag(imap_); r != MAILIMAP_NO_ERROR) return std::unexpected(failure(r));
  static constexpr std::string_view kCommand = "AUTHENTICATE XOAUTH2\r\n";
  if (mailstream_write(s, kCommand.data(), kCommand.size()) < 0 || mailstream_flush(s) < 0)
    return std::unexpected(failure(MAILIMAP_ERROR_STREAM));
  bool first = true;
  while (true) {
    if (mailimap_read_line(imap_) == nullptr) return std::unexpected(failure(MAILIMAP_ERROR_STREAM));
    const MMAPString* line = imap_->imap_stream_buffer;
    if (line->len == 0 || line->str[0] != '+') break;
    // The first continuation asks for the credentials; a later one carries the server's error
    // description, which the client acknowledges with an empty response before the NO.
    const std::string answer = (first ? initial : std::string()) + "\r\n";
    first = false;
    if (mailstream_write(s, answer.data(), answer.size()) < 0 || mailstream_flush(s) < 0)
      return std::unexpected(failure(MAILIMAP_ERROR_STREAM));
  }
  mailimap_response* raw = nullptr;
  const int r = mailimap_parse_response(imap_, &raw);
  ResponsePtr response(raw);
  const bool refused = (r == MAILIMAP_ERROR_PROTOCOL && imap_->imap_response != nullptr) ||
                       (r == MAILIMAP_NO_ERROR && tagged_status(*response) != MAILIMAP_RESP_COND_STATE_OK);
  if (refused) {
    const Error why = failure(r == MAILIMAP_NO_ERROR ? MAILIMAP_ERROR_LOGIN : r);
    return std::unexpected(Error::auth(fmt::format("{} sign-in refused: {}", provider_name, why.message())));
  }
  if (r != MAILIMAP_NO_ERROR) return std::unexpected(failure(r));
  imap_->imap_state = MAILIMAP_STATE_AUTHENTICATED;
  return {};
}

}  // namespace tovrel::imap
