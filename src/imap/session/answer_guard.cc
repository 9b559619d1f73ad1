/*
 * Follows the framing of a server's answer and turns the first limit passed into an error that
 * stays. begin() resets the budget and the deadline but not the framing, so a literal or string
 * half read carries over to the next command. feed() takes bytes as literal, quoted string or
 * plain text; a line break after a closed brace calls open_literal(), which sets the count the
 * literal branch runs down. The deadline is only computed here, not compared with the clock.
 */
#include "imap/session/answer_guard.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace tovrel::imap {
namespace {

using namespace std::chrono;

// Folder names are short; a longer string of a LIST answer is not kept.
constexpr std::uint64_t kLongestKeptString = 4096;

}  // namespace

void AnswerGuard::begin(std::string command, std::optional<std::uint64_t> streamed_body, net::Clock::time_point now,
                        std::uint64_t sent_bytes) {
  command_ = std::move(command);
  keep_strings_ = command_ == "LIST";
  strings_with_nul_.clear();
  streamed_body_ = streamed_body;
  held_ = 0;
  std::uint64_t body = streamed_body.value_or(0);
  // An unknown size gets the time for the whole budget: 64 MB at 32 KB/s is 2048 s, which with the
  // 10 minutes makes 2648 s.
  if (streamed_body && body == 0) body = kAnswerBudget;
  limit_ = kCommandLimit + seconds(body / kSlowestRate) + seconds(sent_bytes / kSlowestRate);
  deadline_ = now + limit_;
}

std::uint64_t AnswerGuard::body_allowance() const {
  const std::uint64_t body = streamed_body_.value_or(0);
  return body == 0 ? kUnknownBody : body + kAnswerBudget;
}

std::string AnswerGuard::subject() const {
  return command_.empty() ? std::string("the server's greeting") : fmt::format("the server's answer to {}", command_);
}

Result<void> AnswerGuard::refuse(std::string text) {
  if (!error_) error_ = Error::connection(std::move(text));
  return std::unexpected(*error_);
}

Result<void> AnswerGuard::too_large() {
  return refuse(fmt::format("{} is larger than {} MB", subject(), kAnswerBudget >> 20));
}

void AnswerGuard::end_capture() {
  if (capturing_ && capture_.find('\0') != std::string::npos) strings_with_nul_.push_back(capture_);
  capturing_ = false;
  capture_.clear();
}

void AnswerGuard::fail(Error e) {
  if (!error_) error_ = std::move(e);
}

Error AnswerGuard::deadline_error() const {
  // Rounds down: 2648 s reads as 44 minutes.
  const auto limit = duration_cast<minutes>(limit_).count();
  return Error::connection(fmt::format("{} took longer than {} minutes", subject(), limit));
}

Result<void> AnswerGuard::open_literal() {
  const std::uint64_t n = brace_value_;
  // Only a body section of a body download goes to the download's handler; libetpan keeps any
  // other literal with the answer.
  literal_held_ = !(streamed_body_ && brace_after_section_);
  if (!literal_held_) {
    const std::uint64_t most = body_allowance();
    if (n > most)
      return refuse(
          fmt::format("{} announced a message of {} bytes, more than the {} bytes expected", subject(), n, most));
  } else if (n > kAnswerBudget - std::min(held_, kAnswerBudget)) {
    // The size is judged before the literal's bytes are read: with 60 MB held, 4 MB still passes
    // and 5 MB is refused.
    return too_large();
  }
  literal_left_ = n;
  capturing_ = keep_strings_ && n <= kLongestKeptString;
  capture_.clear();
  // A literal of 0 bytes never enters the literal branch of feed(), so its capture ends here.
  if (capturing_ && n == 0) end_capture();
  // The response goes on after the literal, so depth_ stays as it is while the line count starts
  // anew.
  line_ = 0;
  prev_ = prev2_ = '\0';
  return {};
}

Result<void> AnswerGuard::feed(const char* bytes, std::size_t n) {
  if (error_) return std::unexpected(*error_);
  std::size_t i = 0;
  while (i < n) {
    if (literal_left_ > 0) {
      // Literal bytes skip the framing below, so quotes, parentheses and line breaks in a message
      // count for nothing. A literal split over calls resumes: 10 bytes announced and 4 here leave
      // 6.
      const std::uint64_t take = std::min<std::uint64_t>(literal_left_, n - i);
      literal_left_ -= take;
      if (literal_held_) held_ += take;
      if (capturing_) capture_.append(bytes + i, static_cast<std::size_t>(take));
      i += static_cast<std::size_t>(take);
      if (literal_left_ == 0) end_capture();
      continue;
    }
    const char c = bytes[i++];
    ++held_;
    if (++line_ > kMaxLine) return refuse(fmt::format("{} holds a line longer than {} MB", subject(), kMaxLine >> 20));
    if (held_ > kAnswerBudget) return too_large();

    if (quoted_) {
      // A quoted string cannot hold CR or LF (RFC 3501 section 9, QUOTED-CHAR): one that does
      // was no string, and the line break still ends the line.
      if (escaped_) {
        escaped_ = false;
        if (capturing_) capture_ += c;
      } else if (c == '\\') {
        escaped_ = true;
      } else if (c == '"') {
        quoted_ = false;
        end_capture();
      } else if (c == '\r' || c == '\n') {
        quoted_ = escaped_ = false;
        capturing_ = false;
      } else if (capturing_) {
        if (capture_.size() < kLongestKeptString) {
          capture_ += c;
        } else {
          capturing_ = false;
        }
      }
      // A line break that ended the string falls through to the switch, which handles it as the
      // end of a line.
      if (quoted_ || c == '"') {
        prev2_ = prev_;
        prev_ = c;
        continue;
      }
    }

    const Brace brace = brace_;
    // Cleared unless a case below sets it again, so a byte out of place breaks the pattern:
    // "{12}x" before CRLF announces no literal.
    brace_ = Brace::kNone;
    switch (c) {
      case '"':
        quoted_ = true;
        capturing_ = keep_strings_;
        capture_.clear();
        break;
      case '(':
        if (++depth_ > kMaxNesting)
          return refuse(fmt::format("{} nests lists deeper than {} levels", subject(), kMaxNesting));
        break;
      case ')':
        // A stray ")" in free text must not wrap the unsigned depth.
        if (depth_ > 0) --depth_;
        break;
      case '{':
        brace_ = Brace::kDigits;
        brace_value_ = 0;
        // In "BODY[] {5}" prev_ is the space and prev2_ the "]".
        brace_after_section_ = prev_ == ' ' && (prev2_ == ']' || prev2_ == '>');
        cr_after_brace_ = false;
        break;
      case '}':
        if (brace == Brace::kDigits) brace_ = Brace::kClosed;
        break;
      case '\r':
        if (brace == Brace::kClosed && !cr_after_brace_) {
          brace_ = Brace::kClosed;
          cr_after_brace_ = true;
        }
        break;
      case '\n':
        if (brace == Brace::kClosed) {
          TOVREL_TRY(open_literal());
          continue;
        }
        // The response ends here.
        depth_ = 0;
        line_ = 0;
        // "* 1 EXISTS" with its CRLF is 12 bytes but counts as 76, so a flood of tiny responses
        // fills the budget too.
        held_ += kResponseWeight;
        prev_ = prev2_ = '\0';
        if (held_ > kAnswerBudget) return too_large();
        continue;
      default:
        if (c >= '0' && c <= '9' && brace == Brace::kDigits) {
          brace_ = Brace::kDigits;
          const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
          constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
          // The test comes before the multiplication, since a wrapped value would announce a short
          // literal and lose the framing.
          brace_value_ = brace_value_ > (kMost - digit) / 10 ? kMost : brace_value_ * 10 + digit;
        }
        break;
    }
    prev2_ = prev_;
    prev_ = c;
  }
  return {};
}

}  // namespace tovrel::imap
