// The read side's small codecs as case tables: the search box's query, the mailbox-name
// codec, conversation ids, and the stored address and attachment lists.
#include <gtest/gtest.h>

#include "convs/conv_id.h"
#include "convs/mailbox_name.h"
#include "convs/search_query.h"
#include "convs/stored_lists.h"

namespace tovrel::convs {
namespace {

// ---- parse_search_query ----

struct QueryCase {
  const char* name;
  std::string text;
  SearchQuery want;
};

// Fields that a row does not name keep their defaults, and the whole SearchQuery is compared, so a
// row also proves that nothing else was set. A term whose key is unknown or empty, or whose value
// is missing or not supported, falls back to a word: is:unread sets a flag, while is:read stays
// whole among the words. Only the first colon splits, so from:a:b looks for a:b. The ideographic
// space U+3000 separates words like any other blank.
const QueryCase kQueries[] = {
    {"empty", "", {}},
    {"only_blanks", " \t\u3000 ", {}},
    {"words_in_order_lower_cased", "Hello  WORLD\tÄrger", {.words = {"hello", "world", "ärger"}}},
    {"quotes_stay", "\"Exact Phrase\"", {.words = {"\"exact", "phrase\""}}},
    {"from_upper_case_key", "FROM:Ann", {.from = {"ann"}}},
    {"from_keeps_later_colons", "from:a:b", {.from = {"a:b"}}},
    {"from_without_value_is_a_word", "from:", {.words = {"from:"}}},
    {"account_and_in", "account:Work in:Archive in:x", {.account = {"work"}, .folders = {"archive", "x"}}},
    {"is_unread", "is:unread", {.unread = true}},
    {"is_starred_and_pinned", "is:starred is:PINNED", {.flagged = true}},
    {"is_read_is_a_word", "is:read", {.words = {"is:read"}}},
    {"has_attachment_forms", "has:attach has:attachments", {.has_attach = true}},
    {"has_attached", "has:attached", {.has_attach = true}},
    {"has_pdf_is_a_word", "has:pdf", {.words = {"has:pdf"}}},
    {"unknown_key_is_a_word", "x:y", {.words = {"x:y"}}},
    {"empty_key_is_a_word", ":x", {.words = {":x"}}},
    {"mixed", "report from:bob is:unread Q3", {.words = {"report", "q3"}, .from = {"bob"}, .unread = true}},
};

class ParseSearchQuery : public testing::TestWithParam<QueryCase> {};
TEST_P(ParseSearchQuery, Parses) { EXPECT_EQ(parse_search_query(GetParam().text), GetParam().want) << GetParam().text; }
INSTANTIATE_TEST_SUITE_P(Convs, ParseSearchQuery, testing::ValuesIn(kQueries),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SearchQuery, OnlyTermsMakeASearchGlobal) {
  // The three flags leave a search local even when they come together. One word, or one value for
  // from, account or in, is enough to make it global.
  EXPECT_FALSE(is_global(parse_search_query("is:unread is:starred has:attachment")));
  for (const char* text : {"word", "from:a", "account:b", "in:spam"})
    EXPECT_TRUE(is_global(parse_search_query(text))) << text;
}

// ---- mailbox names ----

struct NameCase {
  const char* name;
  std::string display;
  std::string stored;
};

// Stored names use IMAP's modified UTF-7: an ampersand opens a base64 run over big-endian UTF-16
// and a hyphen closes it. For é the bytes 00 E9 give the six-bit groups 0, 14 and 36, the last one
// filled up with two zero bits, hence A, O, k. A character above U+FFFF goes in as its surrogate
// pair, within one run.
const NameCase kNames[] = {
    {"ampersand_and_accent", "Café & Co", "Caf&AOk- &- Co"},
    {"japanese", "日本", "&ZeVnLA-"},
    {"above_bmp_one_run", "a😀b", "a&2D3eAA-b"},
    {"plain_ascii", "INBOX/Work", "INBOX/Work"},
    {"only_ampersand", "&", "&-"},
    {"two_characters_one_run", "ÿ€", "&AP8grA-"},
    {"slash_of_base64_as_comma", "Ͽ", "&A,8-"},
    {"control_character", "a\tb", "a&AAk-b"},
};

class MailboxName : public testing::TestWithParam<NameCase> {};
// Each row is checked in both directions, so stored must be the exact spelling the encoder writes,
// not just one that the decoder accepts.
TEST_P(MailboxName, RoundTrips) {
  EXPECT_EQ(encode_mailbox_name(GetParam().display), GetParam().stored);
  EXPECT_EQ(decode_mailbox_name(GetParam().stored), GetParam().display);
}
INSTANTIATE_TEST_SUITE_P(Convs, MailboxName, testing::ValuesIn(kNames),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MailboxName, KeepsWhatItCannotDecodeAsWritten) {
  const char* kept[] = {
      "A&B",      // no "-" after the "&"
      "Caf&AOk",  // a run at the end without "-"
      "&!!!-",    // not base64
      "&A-",      // one character left over: no padding makes that valid
      "&AOl-",    // stray bits in the last character
      "&AO k-",   // a blank inside the run
  };
  // A run that fails is copied with its ampersand and hyphen, so the name comes back byte for
  // byte.
  for (const char* s : kept) EXPECT_EQ(decode_mailbox_name(s), s) << s;
  // The rest of the name around a kept run is still decoded.
  EXPECT_EQ(decode_mailbox_name("&AOk-/&!!!-/&-"), "é/&!!!-/&");
  // An unpaired surrogate in a good run shows as U+FFFD; an odd last byte is dropped.
  EXPECT_EQ(decode_mailbox_name("&2D0-"), "\uFFFD");
  // Four base64 characters give three bytes, 00 E9 00. The first two are é and the third is half a
  // UTF-16 unit.
  EXPECT_EQ(decode_mailbox_name("&AOkA-"), "é");
}

// ---- conversation ids ----

TEST(ConvId, SplitsAtTheFirstColon) {
  struct Case {
    std::string text;
    std::int64_t account;
    std::string thread;
  };
  // A thread id may be empty or hold colons itself. The account is a signed 64-bit number that may
  // carry either sign, up to the largest value.
  const Case ok[] = {
      {"12:abc", 12, "abc"}, {"1:a:b:c", 1, "a:b:c"}, {"7:", 7, ""},
      {"+3:x", 3, "x"},      {"-4:x", -4, "x"},       {"9223372036854775807:t", 9223372036854775807, "t"},
  };
  for (const Case& c : ok) {
    auto r = parse_conv_id(c.text);
    ASSERT_TRUE(r) << c.text << ": " << error_text(r.error());
    EXPECT_EQ(*r, (ConvRef{c.account, c.thread})) << c.text;
    // make_conv_id writes no plus sign, so +3:x comes back as 3:x. The other rows return
    // unchanged.
    EXPECT_EQ(make_conv_id(r->account, r->thread_id), c.text.starts_with('+') ? c.text.substr(1) : c.text);
  }
}

TEST(ConvId, RefusesWhatIsNoConversation) {
  // A text without a colon has its own message. Otherwise the part before the colon must be a
  // number, and the number's error is the answer. Blanks are not skipped, so " 1" fails at its
  // first character. The last two rows lie one beyond each end of the 64-bit range.
  const std::pair<std::string, std::string> bad[] = {
      {"abc", "bad conversation id"},
      {":abc", "cannot parse integer from empty string"},
      {"d:7", "invalid digit found in string"},
      {"o:3", "invalid digit found in string"},
      {"-:x", "invalid digit found in string"},
      {" 1:x", "invalid digit found in string"},
      {"9223372036854775808:x", "number too large to fit in target type"},
      {"-9223372036854775809:x", "number too small to fit in target type"},
  };
  for (const auto& [text, want] : bad) {
    auto r = parse_conv_id(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(error_text(r.error()), want) << text;
  }
}

// ---- stored lists ----

TEST(StoredLists, AddressListsReadBothElementFormsOrNothing) {
  // An element is either an object, with its keys in any order and unknown ones ignored, or an
  // array of exactly name and email.
  EXPECT_EQ(parse_addr_list(R"([{"name":"Ann","email":"ann@x"},["Bob","bob@x"],{"email":"c@x","name":"","extra":1}])"),
            (std::vector<Addr>{{"Ann", "ann@x"}, {"Bob", "bob@x"}, {"", "c@x"}}));
  // One bad element empties the whole list: in the last row ok@x is lost because the name after it
  // is null. A repeated key and text after the closing bracket are refused in the same way.
  const char* empty[] = {
      "",
      "null",
      "{}",
      "[1]",
      R"([{"name":"Ann"}])",
      R"([{"name":"Ann","email":5}])",
      R"([["a"]])",
      R"([["a","b","c"]])",
      R"([{"name":"a","email":"b"}] x)",
      R"([{"name":"a","email":"b","email":"c"}])",
      R"([{"name":"ok","email":"ok@x"},{"name":null,"email":"x"}])",
  };
  for (const char* text : empty) EXPECT_TRUE(parse_addr_list(text).empty()) << text;
}

TEST(StoredLists, AttachmentListsReadBothElementFormsOrNothing) {
  // The array form gives index, name, size and mime in that order.
  EXPECT_EQ(parse_att_meta(
                R"([{"index":0,"name":"a.pdf","size":12,"mime":"application/pdf","x":[]},[3,"b.png",7,"image/png"]])"),
            (std::vector<AttMeta>{{0, "a.pdf", 12, "application/pdf"}, {3, "b.png", 7, "image/png"}}));
  // Numbers are not converted: an index written as a string and a size of 1.5 both refuse the
  // list, as does a negative index or a missing mime.
  const char* empty[] = {
      "",
      "null",
      "[]x",
      R"([{"index":0,"name":"a","size":1}])",
      R"([{"index":-1,"name":"a","size":1,"mime":"m"}])",
      R"([{"index":0,"name":"a","size":1.5,"mime":"m"}])",
      R"([[0,"a",1]])",
      R"([{"index":"0","name":"a","size":1,"mime":"m"}])",
      R"([{"index":0,"name":"a","size":1,"mime":"m"}] [])",
  };
  for (const char* text : empty) EXPECT_TRUE(parse_att_meta(text).empty()) << text;
  // A valid empty list looks the same as a refused one, so a caller cannot tell them apart by the
  // result.
  EXPECT_TRUE(parse_att_meta("[]").empty());
}

}  // namespace
}  // namespace tovrel::convs
