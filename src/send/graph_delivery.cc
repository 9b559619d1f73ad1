/*
 * Sends a finished message through Microsoft Graph with one HTTPS POST. graph_send_mail gets an
 * access token, has graph_content put the blind recipients in front of the message, and posts the
 * result as base64. An answer outside 200 to 299 goes to graph_refusal, which makes an error text
 * for the user from the status and the body.
 */
#include "send/graph_delivery.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "drafts/address_list.h"
#include "lib/base64.h"
#include "lib/utf8.h"
#include "net/https.h"
#include "oauth/providers.h"
#include "oauth/token_cache.h"

namespace tovrel::send {
namespace {

// Has no phrases for 200 to 299, since graph_send_mail returns success for those before a refusal
// is built. A code outside the table, such as 599, gets the default text.
std::string_view reason_phrase(long status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 102:
      return "Processing";
    case 103:
      return "Early Hints";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      return "<unknown status code>";
  }
}

// The first `n` code points of valid UTF-8.
std::string first_chars(std::string_view text, std::size_t n) {
  // Steps by whole code points so that the cut never splits one: for "héllo" and n = 2, `pos` ends
  // at 3 and the result is "hé". A shorter text comes back whole.
  std::size_t pos = 0;
  for (std::size_t i = 0; i < n && pos < text.size(); ++i) utf8::next(text, pos);
  return std::string(text.substr(0, pos));
}

}  // namespace

// Graph takes the recipients from the message's own headers, as there is no separate envelope, so
// the blind ones must stand in a Bcc header. Mailboxes A and B give "Bcc: A, B" as the first line;
// an empty list leaves the bytes as they are.
Result<std::string> graph_content(std::string_view bcc, std::string_view bytes) {
  const auto mailboxes = TOVREL_TRY(drafts::parse_address_list(bcc));
  std::string content;
  if (!mailboxes.empty()) {
    content = "Bcc: ";
    for (std::size_t i = 0; i < mailboxes.size(); ++i) {
      if (i > 0) content += ", ";
      content += drafts::format_mailbox(mailboxes[i]);
    }
    // One line end and no blank line: a blank line would end the header block and turn the
    // message's own headers into body text.
    content += "\r\n";
  }
  content.append(bytes);
  return content;
}

Error graph_refusal(long status, std::string_view body) {
  // Answered before the body is looked at, so the user reads about the size limit whatever the
  // server wrote.
  if (status == 413) {
    return Error::make(
        "This message is too large for Microsoft (about 4 MB including attachments when SMTP is turned off)");
  }
  // Made valid first because first_chars counts on valid UTF-8 and the text ends up in an error
  // message.
  const std::string text = utf8::make_valid(body);
  std::string detail;
  auto json = nlohmann::json::parse(text, nullptr, false);
  // Each level is checked before the next is read, as get() throws on a value of another type.
  // With 403 and {"error":{"message":"Denied"}} the text ends in "(403 Forbidden): Denied"; a body
  // of another shape, such as an HTML page, is quoted with its first 200 characters.
  if (!json.is_discarded() && json.is_object() && json.contains("error") && json["error"].is_object() &&
      json["error"].contains("message") && json["error"]["message"].is_string()) {
    detail = json["error"]["message"].get<std::string>();
  } else {
    detail = first_chars(text, 200);
  }
  return Error::make(fmt::format("Microsoft refused the message ({} {}): {}", status, reason_phrase(status), detail));
}

Result<void> graph_send_mail(std::string_view origin, const db::Account& account, std::string_view bcc,
                             std::string_view bytes) {
  const oauth::OAuthProvider* microsoft = oauth::find_oauth_provider("microsoft");
  if (microsoft == nullptr) return fail("Microsoft sign-in is not available");
  const std::string token = TOVREL_TRY(
      oauth::get_access_token(account.id, account.name, *microsoft, oauth::TokenCache::kSend, oauth::kGraphSendScope));
  const std::string content = TOVREL_TRY(graph_content(bcc, bytes));

  net::HttpsRequest request;
  // "me" is the user the token belongs to, so the token alone decides whose mailbox sends.
  // `origin` comes without a trailing slash.
  request.url = fmt::format("{}/v1.0/me/sendMail", origin);
  request.post = true;
  // For a message in MIME form, sendMail expects base64 text under the type text/plain; a JSON
  // type would announce a different request format.
  request.body = base64_encode(content);
  request.headers = {"Authorization: Bearer " + token, "Content-Type: text/plain"};
  request.connect_limit = std::chrono::seconds(120);
  request.total_limit = std::chrono::seconds(120);
  auto answer = net::https_request(request);
  // No HTTP answer came at all, so the transport error is passed on with context; a refusal by the
  // server is worded separately below.
  if (!answer) return std::unexpected(std::move(answer).error().context("Sending failed"));
  if (answer->status >= 200 && answer->status <= 299) return {};
  return std::unexpected(graph_refusal(answer->status, answer->body));
}

}  // namespace tovrel::send
