// The guard over what a server sends: the framing it follows (quoted strings, literals, the
// end of a response) and the bounds it holds, fed as the stream driver feeds it.
#include "imap/session/answer_guard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace tovrel::imap {
namespace {

using namespace std::chrono_literals;

std::string nested(std::size_t depth) { return std::string(depth, '(') + std::string(depth, ')'); }

struct GuardCase {
  const char* name;
  std::optional<std::uint64_t> streamed_body;  // as AnswerGuard::begin takes it
  std::string wire;
  std::string error;  // empty: accepted
};
void PrintTo(const GuardCase& c, std::ostream* os) { *os << c.name; }

const GuardCase kCases[] = {
    {"nesting_at_the_bound", std::nullopt, "* 1 FETCH " + nested(kMaxNesting - 1) + "\r\n", ""},
    {"nesting_past_the_bound", std::nullopt, "* 1 FETCH " + nested(kMaxNesting + 1) + "\r\n",
     "the server's answer to UID FETCH nests lists deeper than 100 levels"},
    // Each response starts again from no depth.
    {"depth_ends_with_the_response", std::nullopt,
     "* 1 FETCH " + std::string(60, '(') + "\r\n* 2 FETCH " + std::string(60, '(') + "\r\n", ""},
    {"parentheses_in_a_quoted_string_do_not_count", std::nullopt,
     "* 1 FETCH (ENVELOPE (\"" + std::string(500, '(') + "\\\"(\"))\r\n", ""},
    {"parentheses_in_a_literal_do_not_count", std::nullopt,
     "* 1 FETCH (BODY[] {500}\r\n" + std::string(500, '(') + ")\r\n", ""},
    // A literal carries the response on: its depth holds across it.
    {"depth_holds_across_a_literal", std::nullopt,
     "* 1 FETCH " + std::string(60, '(') + "{2}\r\nab" + std::string(60, '(') + "\r\n",
     "the server's answer to UID FETCH nests lists deeper than 100 levels"},
    {"a_held_literal_past_the_budget", std::nullopt, "* LIST () \"/\" {67108865}\r\n",
     "the server's answer to UID FETCH is larger than 64 MB"},
    {"a_streamed_body_as_large_as_asked_for", std::uint64_t{100} << 20, "* 1 FETCH (BODY[] {104857600}\r\n", ""},
    {"a_streamed_body_past_what_was_asked_for", 1000, "* 1 FETCH (BODY[]<0> {67109865}\r\n",
     "the server's answer to UID FETCH announced a message of 67109865 bytes, more than the 67109864 bytes expected"},
    // Only a body section goes to the download's handler; any other literal is held.
    {"a_literal_that_is_no_body_section_is_held", std::uint64_t{100} << 20, "* 1 FETCH (X {104857600}\r\n",
     "the server's answer to UID FETCH is larger than 64 MB"},
    {"an_unknown_size_allows_a_large_body", 0, "* 1 FETCH (BODY[] {1073741824}\r\n", ""},
    {"an_unknown_size_is_bounded_too", 0, "* 1 FETCH (BODY[] {4294967295}\r\n",
     "the server's answer to UID FETCH announced a message of 4294967295 bytes, more than the 1073741824 bytes "
     "expected"},
    {"a_line_without_end", std::nullopt, "* OK " + std::string(kMaxLine, 'x'),
     "the server's answer to UID FETCH holds a line longer than 32 MB"},
    {"a_brace_inside_a_line_is_no_literal", std::nullopt, "* OK {5} then text\r\n* 1 EXISTS\r\n", ""},
};

class Guard : public ::testing::TestWithParam<GuardCase> {};

TEST_P(Guard, HoldsItsBounds) {
  const GuardCase& c = GetParam();
  AnswerGuard guard;
  guard.begin("UID FETCH", c.streamed_body, net::Clock::now());
  // In small pieces, as a stream hands them over, so that no state may rely on a whole line.
  Result<void> r;
  for (std::size_t at = 0; at < c.wire.size() && r; at += 7)
    r = guard.feed(c.wire.data() + at, std::min<std::size_t>(7, c.wire.size() - at));
  if (c.error.empty()) {
    EXPECT_TRUE(r) << error_text(r.error());
  } else {
    ASSERT_FALSE(r);
    EXPECT_EQ(error_text(r.error()), c.error);
    EXPECT_TRUE(r.error().is_connection());
    EXPECT_FALSE(guard.feed("\r\n", 2)) << "a refused guard refuses everything after";
  }
}

INSTANTIATE_TEST_SUITE_P(Imap, Guard, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An endless run of small responses costs libetpan more than its bytes: each counts with what
// holding it takes, and the budget ends the run long before its bytes alone would.
TEST(GuardBudget, CountsEachResponseWithWhatItCostsToHold) {
  AnswerGuard guard;
  guard.begin("SELECT", std::nullopt, net::Clock::now());
  const std::string line = "* 1 EXISTS\r\n";
  std::uint64_t responses = 0;
  while (guard.feed(line.data(), line.size())) ++responses;
  EXPECT_EQ(responses, kAnswerBudget / (line.size() + kResponseWeight));
  EXPECT_EQ(error_text(*guard.error()), "the server's answer to SELECT is larger than 64 MB");
  // A new command starts a new count; the refusal stays.
  guard.begin("NOOP", std::nullopt, net::Clock::now());
  EXPECT_FALSE(guard.feed(line.data(), line.size()));
}

// An answer is given ten minutes, and longer when large bodies come or a large message goes
// first: the time they take at the slowest rate still thought of as working.
TEST(GuardDeadline, GrowsWithWhatTheCommandMoves) {
  struct Case {
    const char* command;
    std::optional<std::uint64_t> streamed_body;
    std::uint64_t sent_bytes;
    std::chrono::seconds limit;
    const char* error;
  };
  const Case cases[] = {
      {"LIST", std::nullopt, 0, 600s, "the server's answer to LIST took longer than 10 minutes"},
      {"UID FETCH", std::uint64_t{96} << 20, 0, 600s + 3072s,
       "the server's answer to UID FETCH took longer than 61 minutes"},
      {"UID FETCH", 0, 0, 600s + 2048s, "the server's answer to UID FETCH took longer than 44 minutes"},
      {"APPEND", std::nullopt, std::uint64_t{32} << 20, 600s + 1024s,
       "the server's answer to APPEND took longer than 27 minutes"},
  };
  for (const Case& c : cases) {
    AnswerGuard guard;
    const auto now = net::Clock::now();
    guard.begin(c.command, c.streamed_body, now, c.sent_bytes);
    EXPECT_EQ(guard.deadline(), now + c.limit) << c.command;
    EXPECT_EQ(error_text(guard.deadline_error()), c.error);
    EXPECT_TRUE(guard.deadline_error().is_connection());
  }
}

}  // namespace
}  // namespace tovrel::imap
