// The parser against a table of small messages shaped like real mail, one rule per row.
#include "parse/message.h"

#include <gtest/gtest.h>

#include "lib/utf8.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tovrel::parse {
namespace {

// Feeds raw mail messages to parse_message and compares the result with expected text, then checks
// empty input, broken bytes and very deep nesting in tests of their own. A row of kCases becomes
// one test: its message is parsed, fields() flattens the record into a map of strings, and the
// row's pairs are looked up in that map. Comparing text lets one loop serve addresses, dates,
// flags and attachments alike. The tests share constants and no mutable state, so they can run in
// any order or alone.
constexpr std::int64_t kFallback = 1'700'000'000;

std::string join_addrs(const std::vector<Addr>& list) {
  std::string out;
  for (const Addr& a : list) {
    // Testing the output works as a test for the first entry because an entry adds at least its
    // bar, so the text is no longer empty when the second address comes.
    if (!out.empty()) out += "; ";
    out += a.name + "|" + a.email;
  }
  return out;
}

// Every field of a record as text, so a case names only the fields it is about.
std::map<std::string, std::string> fields(const ParsedMessage& m) {
  // The keys set below are the names a row may use in its want list. Renaming one makes the rows
  // that use it stop at the contains check in Parses, and a new record field can't be tested by a
  // row until it has a key here.
  std::map<std::string, std::string> f;
  f["message_id"] = m.message_id.value_or("<none>");
  std::string joined;
  // The parentheses around the conditional are needed: + binds tighter than ?:, so without them
  // the first id would be dropped and only later ones added.
  for (const auto& id : m.in_reply_to) joined += (joined.empty() ? "" : " ") + id;
  f["in_reply_to"] = joined;
  joined.clear();
  // Order is part of the comparison. A References header folded over three lines must give root,
  // reply-1, reply-2 in that order, and "<root@x>,<mid@x>, <local-part>" must split at the commas
  // and keep the id that has no at sign.
  for (const auto& id : m.refs) joined += (joined.empty() ? "" : " ") + id;
  f["refs"] = joined;
  // Same shape as join_addrs, written out because the sender is two plain strings and not a list.
  // A message without a From header therefore reads "|".
  f["from"] = m.from_name + "|" + m.from_email;
  // Repeated To headers are expected to add up, unlike a repeated Subject, where the first one
  // wins. Groups are flattened: the Cc row with the group Team and one address after it yields
  // three entries, and the group's own name is not among them.
  f["to"] = join_addrs(m.to);
  f["cc"] = join_addrs(m.cc);
  f["subject"] = m.subject;
  // Seconds since the epoch in UTC, after the zone is applied: 23:30 at +0130 is 22:00 UTC, hence
  // 1709589600 for 4 March 2024. A missing, unreadable or exact epoch date must come out as the
  // fallback.
  f["date"] = std::to_string(m.date);
  // One line made from the text, with quoted lines left out and line breaks turned into spaces.
  // The ellipsis comes on top of the limit: 300 letters give 200 letters plus the three bytes of
  // U+2026.
  f["snippet"] = m.snippet;
  // Line ends are compared too. A message that is a single text part keeps its last newline, but
  // inside a multipart the newline before a boundary belongs to the boundary, so "Plain version\n"
  // followed by "--b1" reads "Plain version". Text derived from HTML has no newline at its end.
  f["text"] = m.text;
  // The marker tells a message without HTML from one whose HTML is empty. The HTML is expected as
  // sent, head and style included; with embed_images set, its cid references are replaced by data
  // URLs.
  f["html"] = m.html.value_or("<none>");
  f["rich"] = m.rich ? "true" : "false";
  std::string atts;
  for (const AttMeta& a : m.attachments) {
    if (!atts.empty()) atts += "; ";
    // The index counts inline images that are then left out, so it can start above zero: with a
    // cid image at 0, the file after it reads "1:data.csv:3:text/csv". The size is in decoded
    // bytes, so twelve base64 characters without padding give 9. A nameless part that is not an
    // attached message is called after its index plus one: index 2 is attachment-3.
    atts += std::to_string(a.index) + ":" + a.name + ":" + std::to_string(a.size) + ":" + a.mime;
  }
  f["attachments"] = atts;
  return f;
}

// An aggregate that the rows fill by position, so a new member belongs at the end and with a
// default value; placed earlier, it would shift the values of the existing rows.
struct ParseCase {
  // Becomes part of the test's name, where GoogleTest accepts only letters, digits and underscores
  // and wants no duplicates within the table.
  const char* name;
  std::string raw;
  // Pairs of a key from fields() and its exact text. Keys left out are not checked, so a row says
  // nothing about them.
  std::vector<std::pair<std::string, std::string>> want;
  bool embed_images = false;
};

// 24 base64 characters without padding, which is where the size 18 in the attachment rows comes
// from. It must stay above kCases: globals in one source file are initialised in order of
// definition, and the table's concatenations would otherwise read a string not yet constructed.
const std::string kPng = "iVBORw0KGgowMTIzNDU2Nzg5";  // 18 bytes decoded

// A \x escape swallows as many hex digits as follow it, so a literal is split where the next
// character is one: "\xDF" and "e" written together would be a single escape too large for a char.
// Adjacent literals are joined before + applies, so a plus sign is needed only around kPng and
// other std::string values. When changing a part's body, adjust the size in its attachment entry
// as well: the attached message of 46 bytes is counted from its first header to the last letter of
// "inner body".
const ParseCase kCases[] = {
    {"plain_text_only_has_no_html",
     "From: Ann Example <ann@example.org>\nTo: bob@example.net\nSubject: Lunch?\n"
     "Date: Tue, 15 Nov 1994 08:12:31 -0500\nMessage-ID: <lunch-1@example.org>\n\nShall we meet at noon?\n",
     {{"from", "Ann Example|ann@example.org"},
      {"to", "|bob@example.net"},
      {"subject", "Lunch?"},
      {"date", "784905151"},
      {"message_id", "lunch-1@example.org"},
      {"text", "Shall we meet at noon?\n"},
      {"html", "<none>"},
      {"rich", "false"},
      {"snippet", "Shall we meet at noon?"},
      {"attachments", ""}}},
    {"html_only_takes_its_text_from_the_html",
     "From: news@shop.example\nSubject: Hello\nContent-Type: text/html; charset=utf-8\n\n"
     "<html><head><style>p{margin:0}</style><title>x</title></head><body><p>Hello <b>world</b> &amp; "
     "friends</p><p>Second&nbsp;line</p></body></html>\n",
     {{"text", "Hello world & friends\nSecond line"},
      {"snippet", "Hello world & friends Second line"},
      {"html",
       "<html><head><style>p{margin:0}</style><title>x</title></head><body><p>Hello <b>world</b> &amp; "
       "friends</p><p>Second&nbsp;line</p></body></html>\n"},
      {"rich", "false"}}},
    {"alternative_gives_text_and_html",
     "From: a@example.org\nSubject: alt\nMIME-Version: 1.0\nContent-Type: multipart/alternative; boundary=\"b1\"\n\n"
     "--b1\nContent-Type: text/plain; charset=us-ascii\n\nPlain version\n"
     "--b1\nContent-Type: text/html; charset=us-ascii\n\n<p>HTML version</p>\n--b1--\n",
     {{"text", "Plain version"}, {"html", "<p>HTML version</p>"}, {"attachments", ""}}},
    {"alternative_with_html_only_lends_it_to_the_text",
     "From: a@example.org\nContent-Type: multipart/mixed; boundary=m\n\n"
     "--m\nContent-Type: multipart/alternative; boundary=a\n\n"
     "--a\nContent-Type: text/html\n\n<div>Only <i>html</i></div>\n--a--\n"
     "--m\nContent-Type: application/pdf; name=\"report.pdf\"\nContent-Disposition: attachment\n"
     "Content-Transfer-Encoding: base64\n\nJVBERi0xLjQK\n--m--\n",
     {{"text", "Only html"},
      {"html", "<div>Only <i>html</i></div>"},
      {"attachments", "0:report.pdf:9:application/pdf"}}},
    {"rfc2047_subject_in_q_and_b_words",
     "From: a@example.org\nSubject:  =?ISO-8859-1?Q?Caf=E9_cr=E8me?= and =?UTF-8?B?8J+YgCBzbWlsZQ==?=  \n\nx\n",
     {{"subject", "Café crème and 😀 smile"}}},
    {"encoded_display_name_with_a_comma_stays_one_address",
     "From: =?utf-8?q?M=C3=BCller=2C_J=C3=BCrgen?= <jm@example.de>\nTo: \"Doe, Jane\" <jane@example.com>, "
     "=?iso-8859-2?q?Pawe=B3?= <pawel@example.pl>\nCc: <plain@example.org>\n\nx\n",
     {{"from", "Müller, Jürgen|jm@example.de"},
      {"to", "Doe, Jane|jane@example.com; Paweł|pawel@example.pl"},
      {"cc", "|plain@example.org"}}},
    {"rfc2231_file_names",
     "From: a@example.org\nContent-Type: multipart/mixed; boundary=m\n\n--m\n\nbody\n"
     "--m\nContent-Type: application/pdf\nContent-Disposition: attachment; "
     "filename*=UTF-8''na%C3%AFve%20plan.pdf\n\nx\n"
     "--m\nContent-Type: text/plain\nContent-Disposition: attachment;\n filename*0*=iso-8859-1''Gr%FC;\n "
     "filename*1=\"sse.txt\"\n\nhi\n"
     "--m--\n",
     {{"text", "body"}, {"attachments", "0:naïve plan.pdf:1:application/pdf; 1:Grüsse.txt:2:text/plain"}}},
    {"quoted_printable_latin1_body",
     "From: a@example.org\nContent-Type: text/plain; charset=iso-8859-1\nContent-Transfer-Encoding: "
     "quoted-printable\n\n"
     "Gr=FC=DFe aus K=F6ln, das ist eine sehr lange Zeile die wei=\nch umgebrochen wurde.\n",
     {{"text", "Grüße aus Köln, das ist eine sehr lange Zeile die weich umgebrochen wurde.\n"}}},
    {"base64_koi8_r_body",
     "From: a@example.org\nContent-Type: text/plain; charset=koi8-r\nContent-Transfer-Encoding: base64\n\n"
     "8NLJ18XULCDNydIhIPzUzyDQydPYzc8u\n",
     {{"text", "Привет, мир! Это письмо."}, {"snippet", "Привет, мир! Это письмо."}}},
    {"iso_2022_jp_subject_and_body",
     "From: a@example.jp\nSubject: =?ISO-2022-JP?B?GyRCRnxLXDhsJE43b0w+GyhC?=\n"
     "Content-Type: text/plain; charset=ISO-2022-JP\nContent-Transfer-Encoding: "
     "base64\n\nGyRCJDMkcyRLJEEkTyEiQCQzJiEjGyhC\n",
     {{"subject", "日本語の件名"}, {"text", "こんにちは、世界。"}}},
    {"missing_headers_give_empty_values_and_the_fallback_date",
     "X-Mailer: odd\n\nno headers to speak of\n",
     {{"message_id", "<none>"},
      {"from", "|"},
      {"to", ""},
      {"subject", ""},
      {"date", std::to_string(kFallback)},
      {"in_reply_to", ""},
      {"refs", ""},
      {"text", "no headers to speak of\n"}}},
    {"epoch_date_is_replaced_by_the_fallback",
     "From: a@example.org\nDate: Thu, 1 Jan 1970 00:00:00 +0000\n\nx\n",
     {{"date", std::to_string(kFallback)}}},
    {"unreadable_date_is_replaced_by_the_fallback",
     "From: a@example.org\nDate: sometime last week\n\nx\n",
     {{"date", std::to_string(kFallback)}}},
    {"date_zone_offset_is_applied",
     "From: a@example.org\nDate: Mon, 4 Mar 2024 23:30:00 +0130\n\nx\n",
     {{"date", "1709589600"}}},
    {"references_in_header_order_and_in_reply_to_with_a_comment",
     "From: a@example.org\nMessage-ID:   <<reply-3@example.org>>  \n"
     "In-Reply-To: <reply-2@example.org> (Ann's message of \"Mon, 4 Mar 2024\")\n"
     "References: <root@example.org>\n\t<reply-1@example.org>\n <reply-2@example.org>\n\nx\n",
     {{"message_id", "reply-3@example.org"},
      {"in_reply_to", "reply-2@example.org"},
      {"refs", "root@example.org reply-1@example.org reply-2@example.org"}}},
    {"comma_separated_references_and_ids_without_at_sign",
     "From: a@example.org\nMessage-ID: <x@y> (added by the relay)\nIn-Reply-To: <local-part>\n"
     "References: <root@x>,<mid@x>, <local-part>\n\nx\n",
     {{"message_id", "x@y"}, {"in_reply_to", "local-part"}, {"refs", "root@x mid@x local-part"}}},
    {"message_id_without_angle_brackets",
     "From: a@example.org\nMessage-ID: bare@example.org\n\nx\n",
     {{"message_id", "bare@example.org"}}},
    {"empty_message_id_is_absent", "From: a@example.org\nMessage-ID: <>\n\nx\n", {{"message_id", "<none>"}}},
    {"inline_image_referenced_by_cid_is_not_listed_and_keeps_later_indexes",
     "From: a@example.org\nContent-Type: multipart/mixed; boundary=m\n\n"
     "--m\nContent-Type: multipart/related; boundary=r\n\n"
     "--r\nContent-Type: text/html\n\n<p>Logo: <img src=\"cid:logo@x\"></p>\n"
     "--r\nContent-Type: image/png\nContent-ID: <logo@x>\nContent-Transfer-Encoding: base64\n\n" +
         kPng +
         "\n--r--\n"
         "--m\nContent-Type: text/csv; name=data.csv\nContent-Disposition: attachment\n\na,b\n--m--\n",
     {{"html", "<p>Logo: <img src=\"cid:logo@x\"></p>"}, {"attachments", "1:data.csv:3:text/csv"}}},
    {"embedding_turns_cid_references_into_data_urls",
     "From: a@example.org\nContent-Type: multipart/related; boundary=r\n\n"
     "--r\nContent-Type: text/html\n\n<img src=\"cid:logo@x\"><img src='cid:logo@x'>\n"
     "--r\nContent-Type: image/PNG\nContent-ID: <logo@x>\nContent-Transfer-Encoding: base64\n\n" +
         kPng + "\n--r--\n",
     {{"html", "<img src=\"data:image/png;base64," + kPng + "\"><img src='data:image/png;base64," + kPng + "'>"},
      {"attachments", ""}},
     /*embed_images=*/true},
    {"embedded_inline_image_leaves_the_list_and_the_next_attachment_keeps_its_index",
     "From: a@example.org\nContent-Type: multipart/mixed; boundary=m\n\n"
     "--m\nContent-Type: multipart/related; boundary=r\n\n"
     "--r\nContent-Type: text/html\n\n<img src=\"cid:logo@x\">\n"
     "--r\nContent-Type: image/png\nContent-ID: <logo@x>\nContent-Transfer-Encoding: base64\n\n" +
         kPng +
         "\n--r--\n"
         "--m\nContent-Type: application/pdf; name=terms.pdf\nContent-Disposition: attachment\n\n%PDF\n--m--\n",
     {{"html", "<img src=\"data:image/png;base64," + kPng + "\">"}, {"attachments", "1:terms.pdf:4:application/pdf"}},
     /*embed_images=*/true},
    {"nameless_attached_message_is_forwarded_message_eml",
     "From: a@example.org\nContent-Type: multipart/mixed; boundary=m\n\n--m\n\nsee below\n"
     "--m\nContent-Type: message/rfc822\n\nFrom: b@example.org\nSubject: inner\n\ninner body\n--m--\n",
     {{"text", "see below"}, {"attachments", "0:forwarded-message.eml:46:message/rfc822"}}},
    {"nameless_third_attachment_is_attachment_3",
     "From: a@example.org\nContent-Type: multipart/mixed; boundary=m\n\n--m\n\nbody\n"
     "--m\nContent-Type: application/zip\nContent-Disposition: attachment; filename=a.zip\n\nPK\n"
     "--m\nContent-Type: application/zip\nContent-Disposition: attachment; filename=b.zip\n\nPK\n"
     "--m\nContent-Type: application/octet-stream\nContent-Disposition: attachment\n\n123\n--m--\n",
     {{"attachments",
       "0:a.zip:2:application/zip; 1:b.zip:2:application/zip; 2:attachment-3:3:application/octet-stream"}}},
    {"quoted_lines_never_reach_the_snippet",
     "From: a@example.org\n\nSounds good.\n\nOn Mon, Ann wrote:\n> Shall we meet?\n>> Earlier text\n  > indented "
     "quote\nBye\n",
     {{"snippet", "Sounds good. On Mon, Ann wrote: Bye"}}},
    {"long_text_snippet_is_cut_at_200_with_an_ellipsis",
     "From: a@example.org\n\n" + std::string(300, 'x') + "\n",
     {{"snippet", std::string(200, 'x') + "\xE2\x80\xA6"}}},
    {"unknown_charset_label_with_utf8_bytes_reads_as_utf8",
     "From: a@example.org\nContent-Type: text/plain; charset=x-unknown\nContent-Transfer-Encoding: 8bit\n\n"
     "Stra\xC3\x9F"
     "e\n",
     {{"text", "Straße\n"}}},
    {"unlabelled_8bit_body_reads_as_windows_1252",
     "From: a@example.org\nContent-Transfer-Encoding: 8bit\n\nCaf\xE9 \x80"
     "5\n",
     {{"text", "Café €5\n"}}},
    {"broken_utf8_body_gets_replacement_characters",
     "From: a@example.org\nContent-Type: text/plain; charset=utf-8\n\nok \xFF\xFE ok\n",
     {{"text", "ok \xEF\xBF\xBD\xEF\xBF\xBD ok\n"}}},
    {"unencoded_8bit_latin1_header",
     "From: J\xF6rg <joerg@example.de>\nSubject: Gr\xFC\xDF"
     "e\n\nx\n",
     {{"from", "Jörg|joerg@example.de"}, {"subject", "Grüße"}}},
    {"unencoded_utf8_header", "From: a@example.org\nSubject: \xE2\x9C\x93 done\n\nx\n", {{"subject", "✓ done"}}},
    {"repeated_subject_takes_the_first",
     "From: a@example.org\nSubject: first\nSubject: second\n\nx\n",
     {{"subject", "first"}}},
    {"repeated_to_headers_add_up",
     "From: a@example.org\nTo: one@example.org\nTo: two@example.org\n\nx\n",
     {{"to", "|one@example.org; |two@example.org"}}},
    {"groups_list_their_members_and_empty_groups_nothing",
     "From: a@example.org\nTo: undisclosed-recipients:;\nCc: Team: x@example.org, \"Y\" <y@example.org>;, "
     "z@example.org\n\nx\n",
     {{"to", ""}, {"cc", "|x@example.org; Y|y@example.org; |z@example.org"}}},
    {"truncated_multipart_keeps_what_arrived",
     "From: a@example.org\nContent-Type: multipart/mixed; boundary=m\n\n--m\nContent-Type: text/plain\n\nThe text "
     "arrived.\n"
     "--m\nContent-Type: application/pdf; name=big.pdf\nContent-Disposition: attachment\n"
     "Content-Transfer-Encoding: base64\n\nJVBERi0xLjQKJcfs",
     {{"text", "The text arrived."}, {"attachments", "0:big.pdf:12:application/pdf"}}},
    {"white_space_text_falls_back_to_the_html",
     "From: a@example.org\nContent-Type: multipart/alternative; boundary=a\n\n"
     "--a\nContent-Type: text/plain\n\n   \n\n--a\nContent-Type: text/html\n\n<p>Real content</p>\n--a--\n",
     {{"text", "Real content"}, {"snippet", "Real content"}}},
    {"designed_newsletter_is_rich",
     "From: news@shop.example\nContent-Type: text/html\n\n<table bgcolor=\"#f0f0f0\"><tr><td>Sale</td></tr></table>\n",
     {{"rich", "true"}}},
    {"named_attached_message_keeps_its_name",
     "From: a@example.org\nContent-Type: multipart/mixed; boundary=m\n\n--m\n\nfwd\n"
     "--m\nContent-Type: message/rfc822; name=\"Original.eml\"\n\nSubject: inner\n\nbody\n--m--\n",
     {{"attachments", "0:Original.eml:20:message/rfc822"}}},
    {"inline_photo_in_mixed_is_listed",
     "From: phone@example.org\nContent-Type: multipart/mixed; boundary=m\n\n--m\nContent-Type: text/plain\n\nHere it "
     "is\n"
     "--m\nContent-Type: image/jpeg; name=IMG_0001.JPG\nContent-Disposition: inline; filename=IMG_0001.JPG\n"
     "Content-Transfer-Encoding: base64\n\n" +
         kPng +
         "\n"
         "--m\nContent-Type: text/plain\n\n\nSent from my phone\n--m--\n",
     {{"text", "Here it is"}, {"attachments", "0:IMG_0001.JPG:18:image/jpeg"}}},
    {"image_only_message_lists_the_image",
     "From: scanner@example.org\nContent-Type: image/png\nContent-Transfer-Encoding: base64\n\n" + kPng + "\n",
     {{"text", ""}, {"html", "<none>"}, {"attachments", "0:attachment-1:18:image/png"}}},
    {"crlf_line_endings",
     "From: Ann <ann@example.org>\r\nSubject: CRLF\r\nMessage-ID: <crlf@example.org>\r\n\r\nLine one\r\nLine two\r\n",
     {{"subject", "CRLF"}, {"message_id", "crlf@example.org"}, {"snippet", "Line one Line two"}}},
    {"empty_content_id_is_not_an_inline_image",
     "From: a@example.org\nContent-Type: multipart/related; boundary=r\n\n"
     "--r\nContent-Type: text/html\n\n<img src=\"cid:abc\">\n"
     "--r\nContent-Type: image/gif; name=x.gif\nContent-ID: <>\n\nGIF\n--r--\n",
     {{"attachments", "0:x.gif:3:image/gif"}}},
    {"cid_prefix_of_another_reference_does_not_match",
     "From: a@example.org\nContent-Type: multipart/related; boundary=r\n\n"
     "--r\nContent-Type: text/html\n\n<img src=\"cid:img10\">\n"
     "--r\nContent-Type: image/gif; name=one.gif\nContent-ID: <img1>\n\nGIF\n"
     "--r\nContent-Type: image/gif; name=ten.gif\nContent-ID: <img10>\n\nGIF\n--r--\n",
     {{"attachments", "0:one.gif:3:image/gif"}}},
    {"signed_message_lists_its_signature",
     "From: a@example.org\nContent-Type: multipart/signed; protocol=\"application/pgp-signature\"; micalg=pgp-sha256; "
     "boundary=s\n\n"
     "--s\nContent-Type: text/plain\n\nsigned text\n--s\nContent-Type: application/pgp-signature; "
     "name=signature.asc\n\n"
     "-----BEGIN PGP SIGNATURE-----\n--s--\n",
     {{"text", "signed text"}, {"attachments", "0:signature.asc:29:application/pgp-signature"}}},
    {"top_level_text_attachment_is_no_body",
     "From: a@example.org\nContent-Type: text/plain; name=notes.txt\nContent-Disposition: attachment; "
     "filename=notes.txt\n\nnotes\n",
     {{"text", ""}, {"attachments", "0:notes.txt:6:text/plain"}}},
    {"type_without_subtype_is_octet_stream_of_that_type",
     "From: a@example.org\nContent-Type: multipart/mixed; boundary=m\n\n--m\n\nbody\n"
     "--m\nContent-Type: image; name=pic\nContent-Disposition: attachment\n\nxx\n"
     "--m\nContent-Disposition: attachment; filename=raw.bin\n\nyy\n--m--\n",
     {{"attachments", "0:attachment-1:2:image/octet-stream; 1:raw.bin:2:application/octet-stream"}}},
    // Bytes without header lines (a list digest, a broken gateway) are kept as the text.
    {"bytes_without_header_lines_are_the_text",
     "no colon on the first line\r\n\r\nbody\r\n",
     {{"message_id", "<none>"},
      {"from", "|"},
      {"to", ""},
      {"subject", ""},
      {"date", std::to_string(kFallback)},
      {"text", "no colon on the first line\r\n\r\nbody\r\n"},
      {"html", "<none>"},
      {"snippet", "no colon on the first line body"},
      {"attachments", ""}}},
    {"latin1_bytes_without_header_lines_are_converted",
     "Gr\xFC\xDF"
     "e aus K\xF6ln\n",
     {{"subject", ""}, {"text", "Grüße aus Köln\n"}, {"snippet", "Grüße aus Köln"}}},
    {"text_html_part_in_mixed_after_text_is_the_html",
     "From: a@example.org\nContent-Type: multipart/mixed; boundary=m\n\n--m\nContent-Type: text/plain\n\nfirst\n"
     "--m\nContent-Type: text/html\n\n<b>second</b>\n--m--\n",
     {{"text", "first"}, {"html", "<b>second</b>"}}},
};

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTable, Parses) {
  const ParseCase& c = GetParam();
  // The fallback differs from the two dates expected of readable headers, 784905151 and
  // 1709589600, so a fallback cannot pass for a parsed date. Designated initialisers have to
  // follow the order in which ParseOptions declares its members.
  auto m = parse_message(c.raw, ParseOptions{.fallback_date = kFallback, .embed_images = c.embed_images});
  // An ASSERT and not an EXPECT, since the next line dereferences the result.
  ASSERT_TRUE(m.has_value()) << c.raw;
  // Not const, because the comparison below uses operator[], which std::map offers only on a
  // mutable map.
  auto got = fields(*m);
  for (const auto& [field, want] : c.want) {
    // Catches a misspelt key in a row. Without it operator[] would insert an empty string under
    // that key, and a row that wants an empty value would pass without testing anything.
    ASSERT_TRUE(got.contains(field)) << field;
    // EXPECT lets the loop go on, so one run shows all the fields of the row that differ, with the
    // message that caused them.
    EXPECT_EQ(got[field], want) << "field " << field << " of\n" << c.raw;
  }
}

// The lambda replaces GoogleTest's running numbers with the row names, giving names like
// Parse/ParseTable.Parses/crlf_line_endings. A row can then be picked with a filter, and its name
// survives when rows are added above it.
INSTANTIATE_TEST_SUITE_P(Parse, ParseTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// No bytes are no message; any bytes are one.
TEST(ParseRejects, OnlyNoBytes) { EXPECT_FALSE(parse_message("", ParseOptions{}).has_value()); }

TEST(ParseMessage, EveryTextIsValidUtf8WhateverTheInput) {
  // Puts malformed bytes into different decoding paths: raw in the sender, under an unknown
  // charset and inside an encoded word in the headers, as an encoded surrogate in HTML labelled
  // utf-8, and in an attachment's file name. The test asks for valid output, not for particular
  // replacement text.
  const std::string raw =
      "From: \xFF\xFE <\xC3(@x>\nTo: =?x-bogus?Q?=FF?= <t@x>\nSubject: =?utf-8?B?/w==?= \xC0\xAF\n"
      "Content-Type: multipart/mixed; boundary=m\n\n--m\nContent-Type: text/html; "
      "charset=\"utf-8\"\n\n<p>\xED\xA0\x80</p>\n"
      "--m\nContent-Disposition: attachment; filename=\"\xFF.bin\"\n\nx\n--m--\n";
  auto m = parse_message(raw, ParseOptions{});
  ASSERT_TRUE(m);
  auto valid = [](const std::string& s) { return utf8::is_valid(s); };
  // The HTML is optional, so value_or supplies a string to check when there is none.
  EXPECT_TRUE(valid(m->from_name) && valid(m->from_email) && valid(m->subject) && valid(m->text) && valid(m->snippet) &&
              valid(m->html.value_or("")));
  for (const Addr& a : m->to) EXPECT_TRUE(valid(a.name) && valid(a.email));
  for (const AttMeta& a : m->attachments) EXPECT_TRUE(valid(a.name) && valid(a.mime));
}

// The pair of depths brackets the parser's limit without fixing it: it may change freely as long
// as ten levels are still read and two hundred are not.
TEST(ParseMessage, DeepNestingEndsInAnAttachmentInsteadOfTheStack) {
  // Builds a chain in which a multipart's first part is the next multipart. The Content-Type line
  // written in one round serves as the header of the part opened by the round before, and in the
  // first round it joins the message's own headers. No closing boundary is written, so the parser
  // also has to accept multiparts that end with the input.
  auto nested = [](int depth) {
    std::string raw = "From: a@example.org\n";
    for (int i = 0; i < depth; ++i)
      raw += "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\n\n--b" + std::to_string(i) + "\n";
    return raw + "Content-Type: text/plain\n\ndeep\n";
  };
  // Nesting as ordinary mail has it is read through to its text.
  auto shallow = parse_message(nested(10), ParseOptions{});
  ASSERT_TRUE(shallow);
  // A search and not an equality, so line ends around the word do not matter.
  EXPECT_NE(shallow->text.find("deep"), std::string::npos) << shallow->text;
  // The containers passed on the way to the text must not be listed themselves.
  EXPECT_TRUE(shallow->attachments.empty());
  // Past the walk's limit the rest of the tree is one attachment, and its text is not shown.
  auto deep = parse_message(nested(200), ParseOptions{});
  ASSERT_TRUE(deep);
  EXPECT_EQ(deep->text.find("deep"), std::string::npos) << deep->text;
  // Stops the test before the element access below if the list is empty.
  ASSERT_EQ(deep->attachments.size(), 1u);
  // The entry carries the type of the container at which the walk stopped, not the text/plain of
  // the innermost part.
  EXPECT_EQ(deep->attachments[0].mime, "multipart/mixed");
}

}  // namespace
}  // namespace tovrel::parse
