// The draft record's JSON writer and strict reader, as case tables.
#include "drafts/draft.h"

#include <gtest/gtest.h>

#include "lib/json_strict.h"

namespace tovrel::drafts {
namespace {

// The adjacent raw strings join into one line without blanks. The key order is part of the check,
// and it is also the order of the array form read below.
constexpr std::string_view kDefaultText =
    R"({"id":0,"acc":0,"mode":"","conv":"","to":"","cc":"","bcc":"","subject":"","bodyHtml":"","bodyText":"",)"
    R"("attachments":[],"updated":0})";

TEST(DraftJson, TheDefaultDraftIsWrittenWithEveryKeyInOrder) {
  EXPECT_EQ(write_draft_json(Draft{}), kDefaultText);
  // Every key may be missing and then takes its default.
  auto empty = parse_draft_json("{}");
  ASSERT_TRUE(empty) << error_text(empty.error());
  EXPECT_EQ(*empty, Draft{});
}

TEST(DraftJson, WritesAndReadsBackTheSameRecord) {
  // Values at the edges: a negative id, the largest signed 64-bit acc, the largest unsigned 64-bit
  // size, and text with quotes, a backslash, a control character and non-ASCII letters. A reader
  // going through double would lose the last digits of the big numbers.
  Draft d{.id = -3,
          .acc = 9223372036854775807,
          .mode = "reply",
          .conv = "1:a:b",
          .to = "Ann <ann@x>, bob@y",
          .cc = "c@z;",
          .bcc = "",
          .subject = "Grüße \"quoted\" \\ back\tslash",
          .body_html = "<p>a\u0001b</p>",
          .body_text = "line\nnext 😀",
          .attachments = {{"/tmp/a.pdf", "a.pdf", 12}, {"/tmp/b", "b", 18446744073709551615u}},
          .updated = 1700000000};
  const std::string text = write_draft_json(d);
  // Shows that the writer puts no blank after a colon. This works only while no field of d itself
  // contains a colon followed by a space.
  EXPECT_EQ(text.find(": "), std::string::npos) << text;
  EXPECT_NE(text.find(R"("attachments":[{"path":"/tmp/a.pdf","name":"a.pdf","size":12},{"path")"), std::string::npos)
      << text;
  auto back = parse_draft_json(text);
  ASSERT_TRUE(back) << error_text(back.error());
  EXPECT_EQ(*back, d);
  // A copy is a separate record.
  Draft copy = clone_draft(d);
  copy.attachments.clear();
  EXPECT_EQ(d.attachments.size(), 2u);
}

struct ReadCase {
  const char* name;
  std::string text;
  Draft want;
};

// Unknown keys are skipped with whatever they hold. An array fills the fields by position, so
// [7,1,"new"] sets id, acc and mode and leaves the rest at their defaults; attachments follow the
// same rule with path, name and size.
const ReadCase kReads[] = {
    {"unknown_key_with_an_array", R"({"other":[1,{"x":null}],"id":3})", {.id = 3}},
    {"array_form_short", R"([7,1,"new"])", {.id = 7, .acc = 1, .mode = "new"}},
    {"blanks_around", " \n{\"conv\":\"2:t\"}\t", {.conv = "2:t"}},
    {"attachment_with_only_a_path", R"({"attachments":[{"path":"/p"}]})", {.attachments = {{"/p", "", 0}}}},
    {"attachment_as_array", R"({"attachments":[["/p","n",5]]})", {.attachments = {{"/p", "n", 5}}}},
};

class DraftRead : public testing::TestWithParam<ReadCase> {};
TEST_P(DraftRead, Reads) {
  auto got = parse_draft_json(GetParam().text);
  ASSERT_TRUE(got) << GetParam().text << ": " << error_text(got.error());
  EXPECT_EQ(*got, GetParam().want) << GetParam().text;
}
INSTANTIATE_TEST_SUITE_P(Drafts, DraftRead, testing::ValuesIn(kReads),
                         [](const auto& info) { return std::string(info.param.name); });

struct RejectCase {
  const char* name;
  std::string text;
  // Searched for in the error message. An empty part is found in any text, so such a case checks
  // only that the input is refused.
  std::string fault;  // a part of the error text
};

// Numbers are judged by how they are written: 1e3 is refused although it is whole, and
// 9223372036854775808 is one above the largest signed 64-bit value. A record has 12 fields, so the
// last 1 in thirteen_elements is one too many. Null is not taken as a missing key.
const RejectCase kRejects[] = {
    {"id_twice", R"({"id":1,"id":2})", "`id`"},
    {"to_null", R"({"to":null})", "null"},
    {"id_as_digits", R"({"id":"5"})", "string \"5\""},
    {"id_with_a_fraction", R"({"id":5.5})", "floating point"},
    {"id_with_an_exponent", R"({"id":1e3})", "floating point"},
    {"id_beyond_64_bits", R"({"id":9223372036854775808})", "i64"},
    {"negative_size", R"({"attachments":[{"size":-1}]})", "u64"},
    {"attachments_null", R"({"attachments":null})", "null"},
    {"thirteen_elements", R"([0,0,"","","","","","","","",[],0,1])", "invalid length 13"},
    {"text_after_the_value", R"({"id":1} x)", ""},
    {"not_a_record", R"("draft")", "struct Draft"},
};

class DraftReject : public testing::TestWithParam<RejectCase> {};
TEST_P(DraftReject, Refuses) {
  auto got = parse_draft_json(GetParam().text);
  // Must stop here on a success, because error() may be read only from a failed result.
  ASSERT_FALSE(got) << GetParam().text;
  EXPECT_NE(error_text(got.error()).find(GetParam().fault), std::string::npos) << error_text(got.error());
}
INSTANTIATE_TEST_SUITE_P(Drafts, DraftReject, testing::ValuesIn(kRejects),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DraftJson, ADecodedArgumentIsReadByTheSameRules) {
  auto value = parse_json_strict(R"({"acc":2,"to":"a@x","attachments":[{"path":"/f","name":"f","size":1}]})");
  ASSERT_TRUE(value);
  // Takes JSON that is already decoded, so this is the same reader without the text step.
  auto d = read_draft_value(*value);
  ASSERT_TRUE(d) << error_text(d.error());
  EXPECT_EQ(*d, (Draft{.acc = 2, .to = "a@x", .attachments = {{"/f", "f", 1}}}));
  // nlohmann reads this nested list as the object {"bcc":3}; a number is not accepted where text
  // is expected.
  EXPECT_FALSE(read_draft_value(nlohmann::json{{"bcc", 3}}));
  // Two elements leave size at 0, while four, one more than an attachment has fields, are refused
  // below.
  auto att = parse_file_att(nlohmann::json::array({"/x", "y"}));
  ASSERT_TRUE(att);
  EXPECT_EQ(*att, (FileAtt{"/x", "y", 0}));
  EXPECT_FALSE(parse_file_att(nlohmann::json::array({"/x", "y", 1, 2})));
}

}  // namespace
}  // namespace tovrel::drafts
