// Delivery through the Microsoft Graph `sendMail` call, for Microsoft accounts signed in with
// OAuth whose SMTP sign-in is refused: one POST of the whole MIME message in base64 as a
// text/plain body, on behalf of the signed-in user, with a Graph send token. No retry.
#pragma once

#include <string>
#include <string_view>

#include "db/accounts.h"
#include "lib/error.h"

namespace tovrel::send {

// The content Graph receives: "Bcc: " and the draft's Bcc mailboxes in their standard form
// joined by ", " and CR LF when there are any, then the message bytes unchanged. Error: the
// address error of the Bcc text.
Result<std::string> graph_content(std::string_view bcc, std::string_view bytes);

// POSTs the content to `{origin}/v1.0/me/sendMail` (the origin is a setting of the build)
// within 120 s. Errors: the token's ("{} needs a new sign-in"), the Bcc address error,
// "Sending failed" over the client's error, "This message is too large for Microsoft (about
// 4 MB including attachments when SMTP is turned off)" for 413, and "Microsoft refused the
// message ({status} {reason}): {detail}" for any other status outside 200..299.
Result<void> graph_send_mail(std::string_view origin, const db::Account& account, std::string_view bcc,
                             std::string_view bytes);

// The refusal for a status outside 200..299 and its response body (413's text, or the
// template with the body's error.message or its first 200 characters).
Error graph_refusal(long status, std::string_view body);

}  // namespace tovrel::send
