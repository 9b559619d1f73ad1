// What the loopback listener makes of one request from the browser, and the answers it sends
// back. No sockets here: loopback.h carries the bytes.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace tovrel::oauth {

// The query of the request's target, the second whitespace-separated word of the request
// text ("/" when there is none): the text after its first "?", split at "&", each piece at its
// first "=" (pieces without "=" are skipped). Keys are taken as written, values decoded with
// decode_query_value; a later key replaces an earlier one. The path and the method are not
// looked at, so a callback on any path counts.
std::map<std::string, std::string> parse_callback_query(std::string_view request_text);

// How the sign-in treats one request.
struct CallbackVerdict {
  enum class Kind {
    kNotACallback,  // neither `code` nor `error` (the site icon, say): 404, keep waiting
    kNotOurs,       // `code` with a missing or different `state`: the sign-in ends
    kCancelled,     // `error`, whatever its state; `detail` holds the reason for the message
    kCode,          // `code` with our state; `detail` holds the code
  };
  Kind kind;
  std::string detail;
};

// `state` is the value this sign-in sent. A code counts only when its `state` equals it
// exactly; a code without it is never exchanged, and ends this sign-in so that the user can
// start a fresh one at once. An `error` ends the sign-in as cancelled with or without our
// state: nothing is exchanged either way. For a cancel the reason is the first line of
// error_description (empty when the description is empty), or `error` when there is no
// description. An answer with both `error` and `code` counts as cancelled.
CallbackVerdict judge_callback(const std::map<std::string, std::string>& query, std::string_view state);

// The complete HTTP answer with the result page shown in the browser. `title` and `text` are
// fixed texts of the program and go in unescaped.
std::string oauth_result_page(std::string_view title, std::string_view text);

// The answer to requests that are no callback.
inline constexpr std::string_view kNotFoundAnswer =
    "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

}  // namespace tovrel::oauth
