// AnswerGuard: what a server may send in answer to one command before the session gives up on
// the connection. libetpan parses nested lists by recursion, keeps every untagged response and
// the whole text of an answer until the tagged one arrives, and grows its line buffer until it
// sees CRLF; a broken or hostile server could otherwise take the process down or fill memory.
// The stream driver hands every byte the server sends to the guard before libetpan sees it.
//
// The guard follows the framing of IMAP responses (RFC 3501 section 4): quoted strings, literals
// "{n}" at the end of a line, and CRLF ending a response outside them. It refuses, before
// libetpan parses them:
//   - lists nested deeper than kMaxNesting parentheses;
//   - a line (outside literals) longer than kMaxLine;
//   - an answer that holds more than kAnswerBudget: its text and its literals, plus
//     kResponseWeight for each response (about what libetpan allocates to hold the smallest
//     parsed one, such as "* 1 EXISTS"; a FETCH of flags takes a few times more). The
//     body sections of a body download go to the download's handler as they arrive and are
//     not counted; each may be as large as the largest message asked for plus the budget, or
//     kUnknownBody when the download does not know how large its messages are;
//   - an answer not complete by its deadline: kCommandLimit, plus the time the largest message
//     asked for (or the budget, when unknown) and the command's own literals take at
//     kSlowestRate.
// Free text (after OK, NO, BAD, BYE) is framed the same way: a stray parenthesis or quote
// there counts only until its line ends.
//
// Every refusal is a connection error: libetpan's state is lost with the bytes held back, so
// the session must be dropped. Once refused, the guard refuses everything after.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/error.h"
#include "net/transport.h"

namespace tovrel::imap {

inline constexpr std::size_t kMaxNesting = 100;
inline constexpr std::uint64_t kMaxLine = std::uint64_t{32} << 20;
inline constexpr std::uint64_t kAnswerBudget = std::uint64_t{64} << 20;
inline constexpr std::uint64_t kResponseWeight = 64;
inline constexpr std::uint64_t kUnknownBody = std::uint64_t{1} << 30;
inline constexpr std::chrono::minutes kCommandLimit{10};
inline constexpr std::uint64_t kSlowestRate = 32 * 1024;  // bytes per second

class AnswerGuard {
 public:
  // Starts the count of a new command's answer. `command` names it in errors ("UID FETCH");
  // empty for the greeting. `streamed_body`, for a body download, is the largest body it may
  // hand on (0 when unknown: the budget alone); none when the command keeps all it reads.
  // `sent_bytes`, the literals the command itself sends (an APPEND's message), extends the
  // deadline as a streamed body does: the answer can only come once they are through.
  void begin(std::string command, std::optional<std::uint64_t> streamed_body, net::Clock::time_point now,
             std::uint64_t sent_bytes = 0);
  // How large a body section of the current body download may be.
  std::uint64_t body_allowance() const;

  // Looks at the next bytes the server sent, in order. An error once they pass a limit; every
  // later call then fails with the same error.
  Result<void> feed(const char* bytes, std::size_t n);

  // Ends the guard with `e` (such as the end of the stream): every later feed fails with it.
  void fail(Error e);
  const std::optional<Error>& error() const { return error_; }

  // When the current answer must be complete; none before the first command.
  std::optional<net::Clock::time_point> deadline() const { return deadline_; }
  // The error for an answer that ran past its deadline.
  Error deadline_error() const;

  // Bytes of the literal being read still to come; 0 outside a literal.
  std::uint64_t literal_left() const { return literal_left_; }
  // The command whose answer is being read; empty for the greeting.
  const std::string& command() const { return command_; }

  // In the answer to LIST: each string the server sent (a literal or a quoted string) that
  // holds a NUL byte, whole, in order. libetpan hands such a folder name over cut at its NUL,
  // which would name another folder or none.
  const std::vector<std::string>& strings_with_nul() const { return strings_with_nul_; }

 private:
  Result<void> refuse(std::string text);
  Result<void> too_large();
  std::string subject() const;
  // The announced literal begins: checks its size against what may still come.
  Result<void> open_literal();

  // The command's answer.
  std::string command_;
  std::optional<std::uint64_t> streamed_body_;
  std::optional<net::Clock::time_point> deadline_;
  std::chrono::seconds limit_{0};  // the time the answer is given
  std::uint64_t held_ = 0;         // what libetpan keeps of the answer so far, by the measure above

  // The framing, carried across commands (an answer may be read while the next is sent).
  std::size_t depth_ = 0;           // open parentheses of the current response
  std::uint64_t line_ = 0;          // bytes of the current line so far
  std::uint64_t literal_left_ = 0;  // bytes of a literal still to come
  bool literal_held_ = true;        // whether the literal being read counts in the budget
  bool quoted_ = false;             // inside a quoted string
  bool escaped_ = false;            // the last byte was a backslash inside a quoted string
  // A "{digits}" seen on the line, possibly the announcement of a literal; its value saturates.
  enum class Brace { kNone, kDigits, kClosed } brace_ = Brace::kNone;
  std::uint64_t brace_value_ = 0;
  bool brace_after_section_ = false;  // the brace came after a body section ("]" or ">", space)
  bool cr_after_brace_ = false;       // CR followed the closing brace
  char prev_ = '\0', prev2_ = '\0';   // the two bytes before the current one, outside literals

  // The strings of a LIST answer (see strings_with_nul).
  bool keep_strings_ = false;
  bool capturing_ = false;  // the literal or quoted string being read is kept in `capture_`
  std::string capture_;
  std::vector<std::string> strings_with_nul_;
  void end_capture();

  std::optional<Error> error_;
};

}  // namespace tovrel::imap
