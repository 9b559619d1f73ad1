// The text rules around the parser: snippet, rich HTML, HTML to text, id cleaning, charsets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/message_ids.h"
#include "lib/utf8.h"
#include "parse/charset.h"
#include "parse/html_text.h"
#include "parse/rich_html.h"
#include "parse/snippet.h"

namespace tovrel::parse {
namespace {

// Checks the small text functions around the parser one at a time: snippets, the rich HTML
// decision, HTML to text, message ids, charset conversion and UTF-8 repair. Four of them have a
// table, a fixture typed by its row and an instantiation that names tests after the rows; the id
// and UTF-8 rules use plain tests with their cases inside. The functions meet in the parser's
// output: html_to_text marks quoted lines with "> ", and make_snippet skips lines that start with
// that sign. Nothing is shared between tests except constants.
struct SnippetCase {
  const char* name;
  std::string text;
  std::size_t max;
  std::string want;
};

// U+2026 as its three UTF-8 bytes. It is defined above kSnippets because the table's rows append
// it while they are being initialised.
const std::string kEllipsis = "\xE2\x80\xA6";

// The limit counts code points of the joined result, and the ellipsis is not part of it. With a
// limit of 5, "abc\ndef" becomes "abc d" plus the ellipsis: three letters, the joining space and
// one more letter. Five "é" are ten bytes but still five against a limit of 3.
const SnippetCase kSnippets[] = {
    {"lines_are_trimmed_and_joined", "  Hello  \n\n  world \n", 200, "Hello world"},
    {"white_space_runs_collapse", "a \t  b\u00a0\u00a0c", 200, "a b c"},
    {"quoted_and_empty_lines_are_skipped", "> quoted\n\n  >also quoted\nkept\n", 200, "kept"},
    {"exactly_max_has_no_ellipsis", std::string(200, 'a'), 200, std::string(200, 'a')},
    {"one_over_max_is_cut", std::string(201, 'a'), 200, std::string(200, 'a') + kEllipsis},
    {"counts_code_points_not_bytes", "ééééé", 3, "ééé" + kEllipsis},
    {"joining_space_counts", "abc\ndef", 5, "abc d" + kEllipsis},
    {"crlf_lines", "one\r\ntwo\r\n", 200, "one two"},
    {"empty_text", "", 200, ""},
    {"stops_after_the_line_that_crosses_the_limit", "aaaa\nbbbb\ncccc", 6, "aaaa b" + kEllipsis},
};

// An empty fixture ties the suite to its row type. The other tables need fixtures of their own
// because their rows are different structs.
class Snippet : public ::testing::TestWithParam<SnippetCase> {};
TEST_P(Snippet, Makes) { EXPECT_EQ(make_snippet(GetParam().text, GetParam().max), GetParam().want) << GetParam().text; }
INSTANTIATE_TEST_SUITE_P(Text, Snippet, ::testing::ValuesIn(kSnippets),
                         [](const auto& info) { return std::string(info.param.name); });

struct RichCase {
  const char* name;
  std::string html;
  bool rich;
};

// Several rows stand in pairs on both sides of a threshold: two images are rich and one is not,
// four cells are rich and three are not. Content from a signature, a blockquote or a reply header
// onwards must not count, so the same images or colours that decide the matter in the body leave
// the result false there.
const RichCase kRich[] = {
    {"plain_paragraphs", "<p>Hello</p><p>Bye</p>", false},
    {"two_images", "<img src=a><IMG src=b>", true},
    {"one_image_alone", "<p><img src=a></p>", false},
    {"four_cells", "<tr><td>1<td>2<td>3<td>4", true},
    {"three_cells", "<tr><td>1<td>2<td>3", false},
    {"table_with_bgcolor", "<table bgcolor=red><tr><td>x</td></tr></table>", true},
    {"table_with_background", "<TABLE style=\"background:url(x)\"><tr><td>x</table>", true},
    {"image_with_table", "<table><tr><td><img src=x></td></tr></table>", true},
    {"neutral_colour_with_spaces", "<span style=\"color:  #333 333 ;\">x</span>", false},
    {"black_colour", "<span style='color:black'>x</span>", false},
    {"blue_colour", "<span style=\"color: #1a73e8\">x</span>", true},
    {"background_colour_alone", "<div style=\"background-color: #ffeeee\">x</div>", false},
    {"colour_in_the_signature_does_not_count",
     "<p>Hi</p><div class=\"gmail_signature\"><span style=\"color:red\">Me</span></div>", false},
    {"images_in_the_quote_do_not_count", "<p>ok</p><blockquote><img src=a><img src=b></blockquote>", false},
    {"outlook_reply_header_cuts", "<p>ok</p><div id=\"divRplyFwdMsg\"><table bgcolor=x></table></div>", false},
    {"sig_class_cuts", "x<div class=\"sig\"><img><img></div>", false},
    {"colour_value_up_to_important", "<p style=\"color:#000!important\">x</p>", false},
    {"empty_colour_value", "<p style=\"color:;\">x</p>", false},
    {"colour_at_the_end", "<p>x</p>color: teal", true},
    {"colour_value_running_to_the_end", "<p>x</p>color: " + std::string(5000, 'a'), true},
    {"no_break_space_in_a_neutral_colour", "<p style=\"color:\u00a0#333\u00a0;\">x</p>", false},
};

class Rich : public ::testing::TestWithParam<RichCase> {};
TEST_P(Rich, Decides) { EXPECT_EQ(is_rich_html(GetParam().html), GetParam().rich) << GetParam().html; }
INSTANTIATE_TEST_SUITE_P(Text, Rich, ::testing::ValuesIn(kRich),
                         [](const auto& info) { return std::string(info.param.name); });

struct HtmlTextCase {
  const char* name;
  std::string html;
  std::string want;
};

// Entities that are not known stay as written, and numbers such as &#150; are read as
// windows-1252, giving an en dash. Blocks end a line without leaving an empty one, while three br
// tags in a row shrink to a single blank line: "a\n\nb".
const HtmlTextCase kHtmlText[] = {
    {"tags_dropped_and_space_collapsed", "<p>Hello   <b>bold</b>\n world</p>", "Hello bold world"},
    {"br_and_blocks_end_lines", "one<br>two<div>three</div><p>four</p>", "one\ntwo\nthree\nfour"},
    {"head_script_style_skipped",
     "<html><head><title>T</title><style>.a{}</style></head><body><script>var x='<p>';</script>Text</body></html>",
     "Text"},
    {"entities", "a &amp; b &lt;c&gt; &quot;d&quot; &#233; &#x20AC; &eacute; &hellip; &copy;",
     "a & b <c> \"d\" é € é … ©"},
    {"unknown_entity_stays", "AT&T &bogus; &", "AT&T &bogus; &"},
    {"windows_1252_numbers", "&#150; &#8217;", "\xE2\x80\x93 \xE2\x80\x99"},
    {"comments_skipped", "a<!-- <p>hidden</p> -->b", "ab"},
    {"blockquote_lines_are_quoted", "<p>Reply</p><blockquote><p>Original</p><p>More</p></blockquote>",
     "Reply\n> Original\n> More"},
    {"pre_keeps_layout", "<pre>a  b\n  c</pre>", "a  b\n  c"},
    {"table_cells_separated", "<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>", "a b\nc"},
    {"lone_less_than", "1 < 2 and 3 > 2", "1 < 2 and 3 > 2"},
    {"quoted_gt_in_attribute", "<a title=\"x > y\">link</a>", "link"},
    {"unclosed_tag_at_end", "text <b", "text"},
    {"unclosed_style_swallows_the_rest", "a<style>b", "a"},
    {"nbsp_is_a_space_that_stays", "a&nbsp;&nbsp;b", "a  b"},
    {"blank_line_runs_become_one", "<p>a</p><br><br><br><p>b</p>", "a\n\nb"},
};

class HtmlText : public ::testing::TestWithParam<HtmlTextCase> {};
TEST_P(HtmlText, Converts) { EXPECT_EQ(html_to_text(GetParam().html), GetParam().want) << GetParam().html; }
INSTANTIATE_TEST_SUITE_P(Text, HtmlText, ::testing::ValuesIn(kHtmlText),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StripAngleBrackets, Rules) {
  // Brackets are taken off the two ends only. In "<a@b> (c)" the last character is a parenthesis,
  // so the inner ">" stays; finding ids among other text is the job of message_id_list.
  const std::pair<const char*, const char*> cases[] = {
      {"<a@b>", "a@b"},          {" <<a@b>> ", "a@b"}, {"a@b", "a@b"}, {"< a@b >", "a@b"},
      {"<a@b> (c)", "a@b> (c)"}, {"<>", ""},           {"   ", ""},    {"<a<b>", "a<b"},
  };
  for (auto [in, want] : cases) EXPECT_EQ(strip_angle_brackets(in), want) << in;
}

TEST(MessageIdList, Rules) {
  using Ids = std::vector<std::string>;
  const std::pair<const char*, Ids> cases[] = {
      {"<a@x> <b@x>", {"a@x", "b@x"}},
      {"<a@x>,<b@x>", {"a@x", "b@x"}},  // Lotus Notes and some list servers
      {"<a@x><b@x>", {"a@x", "b@x"}},
      {"<root> <no-at-sign>", {"root", "no-at-sign"}},
      {"<a@x> (Ann's message of \"Mon, 4 Mar <not@an.id>\")", {"a@x"}},
      {"Your message of \"Mon <c@x>\" <d@x>", {"d@x"}},
      {"<a@x> (nested (comment <e@x>)) <f@x>", {"a@x", "f@x"}},
      {"<<double@x>>", {"double@x"}},
      {"<> <a@x>", {"a@x"}},
      {"bare@x, other@x\tthird@x", {"bare@x", "other@x", "third@x"}},
      {"<cut-off@x", {"cut-off@x"}},
      {"", {}},
      {"   ", {}},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(message_id_list(in), want) << in;
}

TEST(MessageIdFromHeaderBlock, Rules) {
  // The header name must start its line, in any case and with spaces allowed before the colon,
  // which rules out the Subject and X-Message-ID rows. An empty id does not end the search, so
  // "<>" followed by a second header gives "second@b".
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"Message-ID: <a@b>\r\n\r\n", "a@b"},
      {"message-id:\r\n <folded@b>\r\n", "folded@b"},
      {"MESSAGE-ID  :\t<x@y>\n", "x@y"},
      {"Subject: Message-ID: <no@no>\n", std::nullopt},
      {"Message-ID: <>\nMessage-ID: <second@b>\n", "second@b"},
      {"X-Message-ID: <x@b>\n", std::nullopt},
      {"", std::nullopt},
      {"Message-ID: <\xFF@b>\n", "\xEF\xBF\xBD@b"},
      // The id the parser reads from the same header, so a copy finds the stored message.
      {"Message-ID: <relayed@b> (added by the relay)\r\n", "relayed@b"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(message_id_from_header_block(in), want) << in;
}

struct CharsetCase {
  const char* name;
  std::string bytes;
  std::string charset;
  std::string want;
};

// The label steers the decoding: different bytes under gb2312 and big5 both give "中文". It is
// overruled when it cannot be right, as with UTF-8 bytes labelled us-ascii. A byte that can't be
// decoded costs one U+FFFD and the text after it survives, as in "a\x80z".
const CharsetCase kCharsets[] = {
    {"latin1", "caf\xE9", "ISO-8859-1", "café"},
    {"latin1_alias", "caf\xE9", "latin1", "café"},
    {"windows_1252_quotes", "\x93hi\x94", "windows-1252", "“hi”"},
    {"koi8_r", "\xF0\xD2\xC9\xD7\xC5\xD4", "koi8-r", "Привет"},
    {"shift_jis", "\x93\xfa\x96\x7b", "Shift_JIS", "日本"},
    {"euc_kr", "\xc7\xd1\xb1\xb9", "euc-kr", "한국"},
    {"gb2312", "\xd6\xd0\xce\xc4", "gb2312", "中文"},
    {"big5", "\xa4\xa4\xa4\xe5", "big5", "中文"},
    {"utf8_label_with_bad_bytes",
     "a\xFF"
     "b",
     "UTF-8",
     "a\xEF\xBF\xBD"
     "b"},
    {"no_label_valid_utf8",
     "Gr\xC3\xBC\xC3\x9F"
     "e",
     "", "Grüße"},
    {"no_label_latin1_bytes",
     "Gr\xFC\xDF"
     "e",
     "", "Grüße"},
    {"ascii_label_with_utf8_bytes", "\xE2\x82\xAC", "us-ascii", "€"},
    {"unknown_label", "\xE9t\xE9", "x-made-up", "été"},
    {"invalid_byte_in_the_middle_keeps_the_rest", "a\x80z", "ISO-2022-JP", "a\xEF\xBF\xBDz"},
    {"truncated_multibyte_at_the_end", "\x93", "Shift_JIS", "\xEF\xBF\xBD"},
};

class Charset : public ::testing::TestWithParam<CharsetCase> {};
TEST_P(Charset, Converts) {
  const std::string got = to_utf8(GetParam().bytes, GetParam().charset);
  EXPECT_EQ(got, GetParam().want);
  // Still runs when the comparison above fails, and then tells a wrong but well-formed conversion
  // from broken output.
  EXPECT_TRUE(utf8::is_valid(got));
}
INSTANTIATE_TEST_SUITE_P(Text, Charset, ::testing::ValuesIn(kCharsets),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Utf8, ValidityAndRepair) {
  EXPECT_TRUE(utf8::is_valid("plain ascii"));
  EXPECT_TRUE(utf8::is_valid("\xF0\x9F\x98\x80"));
  EXPECT_FALSE(utf8::is_valid("\xC0\xAF"));          // overlong
  EXPECT_FALSE(utf8::is_valid("\xED\xA0\x80"));      // surrogate
  EXPECT_FALSE(utf8::is_valid("\xF4\x90\x80\x80"));  // past U+10FFFF
  EXPECT_FALSE(utf8::is_valid("\xE2\x82"));          // cut off
  // A sequence cut short is replaced as a whole, so its two bytes give one U+FFFD, whereas the two
  // bytes in the check after this one can't start a sequence and give one each.
  EXPECT_EQ(utf8::make_valid("a\xE2\x82"
                             "b"),
            "a\xEF\xBF\xBD"
            "b");  // one U+FFFD for the cut sequence
  EXPECT_EQ(utf8::make_valid("\xFF\xFE"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  // Trimming has to know the ideographic and the no-break space, not just ASCII white space.
  EXPECT_EQ(utf8::trim("\u3000 x \u00a0"), "x");
  // Seven bytes, of which "a" takes one, "é" two and the emoji four, but three code points.
  EXPECT_EQ(utf8::length("aé😀"), 3u);
}

}  // namespace
}  // namespace tovrel::parse
