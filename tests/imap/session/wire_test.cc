// The pure parts under the IMAP session: which host names TLS accepts, how text arguments
// travel, how UID sets are written and how INTERNALDATE becomes Unix time.
#include <gtest/gtest.h>

#include "imap/session/fetched_message.h"
#include "imap/session/imap_string.h"
#include "imap/session/sequence_set.h"
#include "net/server_name.h"

namespace tovrel::imap {
namespace {

struct NameCase {
  const char* name;
  std::string host;
  bool ok;
  // Compared only when ok is true; rows that must be refused carry false here as a filler.
  bool is_ip;
};
// GoogleTest finds this by argument-dependent lookup, so a failure shows the case's name instead
// of a dump of the struct's bytes.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

// Two rows sit on exact edges: a DNS label may hold 63 bytes, so 64 is one too many, and the
// explicit length 9 (4 + 1 + 4) keeps the NUL and the text after it, which a plain C string would
// cut to "imap".
const NameCase kNames[] = {
    {"dns_name", "imap.example.org", true, false},
    {"single_label", "localhost", true, false},
    {"trailing_dot", "imap.example.org.", true, false},
    {"underscore", "mail_1.example.org", true, false},
    {"ipv4", "127.0.0.1", true, true},
    {"ipv6", "::1", true, true},
    {"ipv6_full", "2001:db8::8a2e:370:7334", true, true},
    {"space", "imap example.org", false, false},
    {"empty", "", false, false},
    {"empty_label", "imap..example.org", false, false},
    {"leading_hyphen", "-imap.example.org", false, false},
    {"trailing_hyphen", "imap-.example.org", false, false},
    {"bracketed_ipv6", "[::1]", false, false},
    {"label_of_64", std::string(64, 'a') + ".org", false, false},
    {"nul", std::string("imap\0.org", 9), false, false},
    {"non_ascii", "m\xc3\xa4il.example.org", false, false},
};

class ServerNames : public testing::TestWithParam<NameCase> {};

TEST_P(ServerNames, AreDnsNamesOrIpLiterals) {
  const NameCase& c = GetParam();
  auto got = net::parse_server_name(c.host);
  // Has to be an ASSERT: on a mismatch the branches below would compare against the wrong outcome.
  ASSERT_EQ(got.has_value(), c.ok) << c.host;
  if (got) {
    EXPECT_EQ(got->is_ip, c.is_ip);
    // The text comes back exactly as given, so the trailing dot of "imap.example.org." is kept.
    EXPECT_EQ(got->text, c.host);
  } else {
    EXPECT_EQ(error_text(got.error()), "invalid server name: " + c.host);
  }
}

// The generator's result becomes part of the test name, so case names must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Tls, ServerNames, testing::ValuesIn(kNames),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ImapStrings, SevenBitTextIsQuotedWithBackslashAndQuoteEscaped) {
  EXPECT_EQ(string_form("INBOX"), StringForm::kQuoted);
  EXPECT_EQ(quoted("INBOX"), "\"INBOX\"");
  EXPECT_EQ(quoted(R"(say "hi" \o/)"), R"("say \"hi\" \\o/")");
  EXPECT_EQ(quoted(""), "\"\"");
  EXPECT_EQ(string_form("T&AOQ-st"), StringForm::kQuoted);  // modified UTF-7 is 7-bit
}

TEST(ImapStrings, EightBitTextTravelsAsALiteral) {
  EXPECT_EQ(string_form("T\xc3\xa4st"), StringForm::kLiteral);
  // A lone 0xff is not valid UTF-8 and still gets a form: the high bit decides, not the encoding.
  EXPECT_EQ(string_form("\xff"), StringForm::kLiteral);
}

TEST(ImapStrings, LineBreaksAndNulCannotBeSentAtAll) {
  // The last string has 8-bit bytes as well, showing that a line break rules out the literal form
  // too.
  for (const std::string bad : {std::string("a\rb"), std::string("a\nb"), std::string("a\r\nb"), std::string("a\0b", 3),
                                std::string("T\xc3\xa4st\n")}) {
    EXPECT_FALSE(string_form(bad).has_value()) << bad;
    EXPECT_FALSE(can_send(bad));
  }
}

struct SetCase {
  const char* name;
  SequenceSet set;
  std::string text;
};
void PrintTo(const SetCase& c, std::ostream* os) { *os << c.name; }

// Input order does not matter: 9, 3, 10, 11, 1 sorts to 1, 3, 9, 10, 11, and the last three fold
// into 9:11. Zero goes because IMAP numbers start at 1.
const SetCase kSets[] = {
    {"open_range", SequenceSet::from(5), "5:*"},
    {"closed_range", SequenceSet::range(4000, 4999), "4000:4999"},
    {"one", SequenceSet::range(7, 7), "7"},
    {"runs_folded", SequenceSet::of(std::vector<std::uint32_t>{9, 3, 10, 11, 1}), "1,3,9:11"},
    {"duplicates_and_zero_dropped", SequenceSet::of(std::vector<std::uint32_t>{0, 2, 2, 3}), "2:3"},
    {"nothing", SequenceSet::of(std::vector<std::uint32_t>{}), ""},
};

class SequenceSets : public testing::TestWithParam<SetCase> {};

TEST_P(SequenceSets, AreWrittenAsImapDoes) {
  EXPECT_EQ(GetParam().set.text(), GetParam().text);
  EXPECT_EQ(GetParam().set.empty(), GetParam().text.empty());
}

INSTANTIATE_TEST_SUITE_P(Imap, SequenceSets, testing::ValuesIn(kSets),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InternalDate, ZoneOffsetsAreTakenOff) {
  // 17-Jul-1996 02:44:25 -0700 is 09:44:25 UTC.
  mailimap_date_time west{17, 7, 1996, 2, 44, 25, -700};
  EXPECT_EQ(unix_seconds(west), 837596665);
  // The zone is hhmm written as a decimal number, so 130 means 90 minutes: 11:14:25 less 1:30 is
  // 09:44:25, the same instant as above.
  mailimap_date_time east{17, 7, 1996, 11, 14, 25, 130};  // +0130
  EXPECT_EQ(unix_seconds(east), 837596665);
  mailimap_date_time utc{1, 1, 1970, 0, 0, 0, 0};
  EXPECT_EQ(unix_seconds(utc), 0);
}

}  // namespace
}  // namespace tovrel::imap
