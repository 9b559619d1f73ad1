// RFC 2047 encoded words in every header where the parser decodes them (Subject, the display
// names of From, To and Cc, attachment names in Content-Disposition and Content-Type), as a
// table of cases held against Python's email package: each case's text goes into all of these
// places of one message, and both the parser and python_encoded_words.py must read it as the
// table says.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "harness/child_process.h"
#include "harness/temp_dir.h"
#include "parse/encoded_words.h"
#include "parse/message.h"

namespace tovrel::parse {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// An absolute path, so the choice of interpreter does not depend on PATH. The comparison with
// Python fails on a machine without it.
const std::string kPython = "/usr/bin/python3";

struct WordCase {
  // Also the name of the case's message file and its key in Python's results, so it must be unique
  // and usable as a file name.
  const char* name;
  const char* text;  // as written in the header, folding included
  // UTF-8. A hex escape takes in every hex digit that follows, which is why one value below is
  // split before its "b": "\xBDb" would be read as a single escape.
  const char* want;  // as read, trimmed
};

const WordCase kCases[] = {
    // Two base64 words of one charset, the first padded, folded onto two lines.
    {"adjacent_padded_base64",
     "=?utf-8?B?RnJlaXRhZyBzY2jDtm4gw4RuZGVydW5nIFp1c3Q=?=\r\n =?utf-8?B?w6RuZGlna2VpdCBCZXN0w6R0aWd1bmc=?=",
     "Freitag schön Änderung Zuständigkeit Bestätigung"},
    {"adjacent_unpadded_base64",
     "=?utf-8?B?RnJlaXRhZyBzY2jDtm4gw4RuZGVydW5nIFp1c3Q?= =?utf-8?B?w6RuZGlna2VpdCBCZXN0w6R0aWd1bmc?=",
     "Freitag schön Änderung Zuständigkeit Bestätigung"},
    {"adjacent_words_in_three_charsets",
     "=?iso-8859-1?Q?caf=E9?= =?utf-8?B?IMOk?= =?koi8-r?B?INDSydfF1A==?=", "café ä привет"},
    {"adjacent_words_in_two_charsets_base64", "=?iso-8859-2?B?WmG/87Pm?=\t=?windows-1251?B?IOTl7fw=?=", "Zażółć день"},
    {"q_with_underscores", "=?utf-8?Q?Gr=C3=BC=C3=9Fe_aus_K=C3=B6ln?=", "Grüße aus Köln"},
    {"adjacent_q_words_lose_only_the_space_between", "=?utf-8?q?Caf=C3=A9_?= =?utf-8?q?_du_Port?=", "Café  du Port"},
    {"base64_split_inside_a_character", "=?utf-8?B?w6Ti?= =?utf-8?B?gqw=?=", "ä€"},
    {"q_split_inside_a_character", "=?UTF-8?Q?Gr=C3?=\r\n =?UTF-8?Q?=BC=C3=9Fe?=", "Grüße"},
    {"words_between_plain_text", "Meeting =?utf-8?q?caf=C3=A9?= and =?utf-8?b?w6Q=?= again",
     "Meeting café and ä again"},
    {"word_without_space_around_it", "x=?utf-8?q?caf=C3=A9?=y", "xcaféy"},
    {"word_with_a_language", "=?utf-8*de?q?Stra=C3=9Fe?=", "Straße"},
    {"lower_case_encoding_letters", "=?utf-8?b?w6Q=?= =?utf-8?q?=C3=B6?=", "äö"},
    {"empty_word", "a =?utf-8?q?\?= b", "a  b"},
    {"q_equals_without_hex_stays", "=?utf-8?q?1=2_=3D_3?=", "1=2 = 3"},
    {"bad_utf8_byte_becomes_replacement", "=?utf-8?q?a=FFb?=",
     "a\xEF\xBF\xBD"
     "b"},
    {"unknown_charset_read_as_utf8", "=?x-unknown?q?caf=C3=A9?=", "café"},
    {"malformed_unknown_encoding_letter", "=?utf-8?X?abc?= tail", "=?utf-8?X?abc?= tail"},
    {"malformed_without_end", "=?utf-8?q?caf=C3=A9 tail", "=?utf-8?q?caf=C3=A9 tail"},
    {"malformed_without_encoding", "=?utf-8?caf=C3=A9?= tail", "=?utf-8?caf=C3=A9?= tail"},
    {"malformed_next_to_good_keeps_its_space", "=?utf-8?q?a?= =?utf-8?X?b?= =?utf-8?q?c?=", "a =?utf-8?X?b?= c"},
    {"not_a_word_at_all", "1 + 1 =? 2", "1 + 1 =? 2"},
    {"plain_ascii", "Quarterly report", "Quarterly report"},
};

// Puts the case's text into six places of one message. In From, To and Cc it is a bare display
// name, so a comma or angle bracket in a case would change the address list. In the two attachment
// names it stands inside quotes, so a case must not contain a double quote.
std::string message_of(const WordCase& c) {
  const std::string t = c.text;
  return "From: " + t +
         " <from@example.org>\r\n"
         "To: " +
         t +
         " <to@example.org>, Plain Name <plain@example.org>\r\n"
         "Cc: " +
         t +
         " <cc@example.org>\r\n"
         "Subject: " +
         t +
         "\r\n"
         "Message-ID: <words@example.org>\r\nMIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
         "--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nbody\r\n"
         "--b\r\nContent-Type: application/octet-stream\r\n"
         "Content-Disposition: attachment; filename=\"" +
         t +
         "\"\r\n\r\none\r\n"
         "--b\r\nContent-Type: application/octet-stream; name=\"" +
         t +
         "\"\r\n\r\ntwo\r\n"
         "--b--\r\n";
}

// What Python reads, by file name.
std::map<std::string, json> python_reading(const std::filesystem::path& folder, const std::filesystem::path& output) {
  // The script gets the folder of message files, and its output file is read back below as one
  // JSON object per line. The same file is printed if the script fails.
  testing::ChildProcess child({kPython, TOVREL_SOURCE_DIR "/tests/parse/python_encoded_words.py", folder.string()}, {},
                              output);
  EXPECT_EQ(child.wait(60s), std::optional<int>(0)) << testing::read_file(output);
  std::map<std::string, json> out;
  std::ifstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    json j = json::parse(line);
    // Copied out first, because the next line moves `j` away.
    const std::string file = j["file"];
    out[file] = std::move(j);
  }
  return out;
}

TEST(EncodedWords, EveryHeaderReadsAsTheTableAndAsPython) {
  tovrel::testing::TempDir dir;
  const std::filesystem::path folder = dir / "cases";
  std::filesystem::create_directories(folder);
  // Binary mode keeps the CRLF line ends and folding exactly as written. The temporary stream is
  // closed at the end of the statement, so each file is complete before Python starts.
  for (const WordCase& c : kCases) std::ofstream(folder / c.name, std::ios::binary) << message_of(c);
  const std::map<std::string, json> python = python_reading(folder, dir / "python.jsonl");
  // Catches a message the script skipped and two cases sharing a name, which would overwrite each
  // other's file.
  ASSERT_EQ(python.size(), std::size(kCases));

  for (const WordCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string want = c.want;
    const std::vector<std::string> names = {want};
    // The message has no Date header, so a fixed fallback date is supplied.
    const auto m = parse_message(message_of(c), ParseOptions{.fallback_date = 1});
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->subject, want);
    EXPECT_EQ(m->from_name, want);
    EXPECT_EQ(m->from_email, "from@example.org");
    ASSERT_EQ(m->to.size(), 2u);
    EXPECT_EQ(m->to[0].name, want);
    EXPECT_EQ(m->to[0].email, "to@example.org");
    // The plain second recipient shows that decoding the first name did not disturb the split of
    // the list.
    EXPECT_EQ(m->to[1].name, "Plain Name");
    ASSERT_EQ(m->cc.size(), 1u);
    EXPECT_EQ(m->cc[0].name, want);
    // The text/plain body is not counted. The first attachment takes its name from
    // Content-Disposition, the second from the name parameter of Content-Type, as it has no
    // disposition.
    ASSERT_EQ(m->attachments.size(), 2u);
    EXPECT_EQ(m->attachments[0].name, want);
    EXPECT_EQ(m->attachments[1].name, want);

    const json& py = python.at(c.name);
    EXPECT_EQ(py["subject"], want) << "Python";
    EXPECT_EQ(py["from"], json::array({want})) << "Python";
    EXPECT_EQ(py["to"], json::array({want, "Plain Name"})) << "Python";
    EXPECT_EQ(py["cc"], json::array({want})) << "Python";
    EXPECT_EQ(py["attachments"], json::array({want, want})) << "Python";
  }
}

// The hiding that lets GMime split a structured header without decoding its words.
TEST(EncodedWords, HidingIsUndoneExactly) {
  // Holds "=?" both in a real word and doubled inside a quoted string, so hiding has to cover
  // every occurrence and not just well-formed words.
  const std::string value = "=?utf-8?q?a?= <x@y>, \"=?=?\" <z@w>";
  const auto hidden = hide_encoded_words(value);
  ASSERT_TRUE(hidden);
  EXPECT_EQ(hidden->find("=?"), std::string::npos);
  EXPECT_EQ(reveal_encoded_words(*hidden), value);
  // An empty result means nothing was hidden. That is so when there is no "=?" at all, and also
  // when the text already holds a sequence that revealing could confuse with a hidden one.
  EXPECT_FALSE(hide_encoded_words("no words here"));
  EXPECT_FALSE(hide_encoded_words("=?utf-8?q?a?= =%%? cannot be told apart"));
}

}  // namespace
}  // namespace tovrel::parse
