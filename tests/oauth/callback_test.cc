// Reading the browser's callback, judging it, the pages sent back, and the id token's claims.
#include "oauth/callback.h"

#include <gtest/gtest.h>

#include "oauth/base64url.h"
#include "oauth/id_token.h"

namespace tovrel::oauth {
namespace {

using Query = std::map<std::string, std::string>;

// The query is what follows the first '?' in the second blank-separated word of the request;
// method and path play no part. Without such a word or without a '?' the map is empty. Pieces are
// split at '&', then at their first '=', and only the value is decoded: "code=4%2F0Ab" gives
// "4/0Ab", while the key "co%64e" stays as written and so never passes for "code". A piece without
// '=' is skipped, but "x=" counts as an empty value.
TEST(OAuthCallbackQuery, TakenFromTheTargetOfTheRequestLine) {
  const struct {
    const char* name;
    std::string request;
    Query query;
  } cases[] = {
      {"root",
       "GET /?code=4%2F0Ab&state=00ff HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
       {{"code", "4/0Ab"}, {"state", "00ff"}}},
      {"other_path", "GET /callback/x?code=c&state=s HTTP/1.1\r\n\r\n", {{"code", "c"}, {"state", "s"}}},
      {"icon", "GET /favicon.ico HTTP/1.1\r\nHost: localhost\r\n\r\n", {}},
      {"empty_request", "", {}},
      {"method_only", "GET", {}},
      {"method_is_ignored", "POST /?code=a&state=b HTTP/1.1\r\n\r\n", {{"code", "a"}, {"state", "b"}}},
      {"piece_without_equals_skipped", "GET /?code&state=s&x= HTTP/1.1\r\n\r\n", {{"state", "s"}, {"x", ""}}},
      {"later_key_wins", "GET /?code=1&code=2 HTTP/1.1\r\n\r\n", {{"code", "2"}}},
      {"value_split_at_first_equals", "GET /?code=a=b HTTP/1.1\r\n\r\n", {{"code", "a=b"}}},
      {"plus_is_blank",
       "GET /?error_description=User+said+no%0Aline+2 HTTP/1.1\r\n\r\n",
       {{"error_description", "User said no\nline 2"}}},
      {"key_taken_as_written", "GET /?co%64e=x HTTP/1.1\r\n\r\n", {{"co%64e", "x"}}},
      {"second_question_mark_is_part_of_the_query", "GET /?a=1?b=2 HTTP/1.1\r\n\r\n", {{"a", "1?b=2"}}},
      {"tabs_separate_words", "GET\t/?a=1\tHTTP/1.1\r\n\r\n", {{"a", "1"}}},
      {"leading_blank_lines", "\r\n GET /?a=1 HTTP/1.1", {{"a", "1"}}},
      {"fragment_stays_in_the_value", "GET /?a=1#x HTTP/1.1\r\n\r\n", {{"a", "1#x"}}},
  };
  // Whole maps are compared, so a key too many fails as well as one missing.
  for (const auto& c : cases) EXPECT_EQ(parse_callback_query(c.request), c.query) << c.name;
}

// The order of judgement matters. An error is looked at first and cancels whatever the state is,
// even with a code beside it. Next a code counts only if the state equals ours byte for byte:
// other letter case, a trailing blank or no state at all gives kNotOurs. With neither error nor
// code, even our own state alone is kNotACallback.
TEST(OAuthCallbackVerdicts, OnlyACodeWithOurStateCountsAndAnyErrorCancels) {
  using K = CallbackVerdict::Kind;
  const std::string ours = "0123456789abcdef";
  const struct {
    const char* name;
    Query query;
    K kind;
    // For kCode this is the code, which may be empty. For kCancelled it is the first line of
    // error_description if that key is present, otherwise the error's own name. "The user said
    // no.\r\nTrace: 1234" is cut before the \r, and an empty description stays empty and does not
    // fall back to "access_denied". The other kinds leave it empty.
    const char* detail;
  } cases[] = {
      {"code_and_state", {{"code", "c1"}, {"state", ours}}, K::kCode, "c1"},
      {"empty_code", {{"code", ""}, {"state", ours}}, K::kCode, ""},
      {"no_query", {}, K::kNotACallback, ""},
      {"state_alone", {{"state", ours}}, K::kNotACallback, ""},
      {"code_without_state", {{"code", "c1"}}, K::kNotOurs, ""},
      {"code_with_other_state", {{"code", "c1"}, {"state", "fedcba9876543210"}}, K::kNotOurs, ""},
      {"state_differs_in_case", {{"code", "c1"}, {"state", "0123456789ABCDEF"}}, K::kNotOurs, ""},
      {"state_with_extra", {{"code", "c1"}, {"state", ours + " "}}, K::kNotOurs, ""},
      {"error_without_state", {{"error", "access_denied"}}, K::kCancelled, "access_denied"},
      {"error_with_other_state", {{"error", "access_denied"}, {"state", "x"}}, K::kCancelled, "access_denied"},
      {"error_and_code_without_state", {{"error", "e"}, {"code", "c"}}, K::kCancelled, "e"},
      {"error_with_our_state", {{"error", "access_denied"}, {"state", ours}}, K::kCancelled, "access_denied"},
      {"error_and_code", {{"error", "access_denied"}, {"code", "c"}, {"state", ours}}, K::kCancelled, "access_denied"},
      {"description_first_line",
       {{"error", "access_denied"}, {"error_description", "The user said no.\r\nTrace: 1234\nmore"}, {"state", ours}},
       K::kCancelled,
       "The user said no."},
      {"empty_description",
       {{"error", "access_denied"}, {"error_description", ""}, {"state", ours}},
       K::kCancelled,
       ""},
      {"description_starting_with_line_end",
       {{"error", "e"}, {"error_description", "\nsecond"}, {"state", ours}},
       K::kCancelled,
       ""},
  };
  for (const auto& c : cases) {
    const CallbackVerdict v = judge_callback(c.query, ours);
    EXPECT_EQ(v.kind, c.kind) << c.name;
    EXPECT_EQ(v.detail, c.detail) << c.name;
  }
}

TEST(OAuthResultPage, ByteExact) {
  const std::string document =
      "<!doctype html><meta charset=utf-8><title>Tovrel</title>"
      "<body style=\"margin:0;height:100vh;display:flex;align-items:center;justify-content:center;"
      "font:15px -apple-system,Segoe UI,Roboto,sans-serif;background:#0e1117;color:#e8eaed\">"
      "<div style=\"text-align:center\"><div style=\"font-size:22px;font-weight:600;margin-bottom:8px\">"
      "tov<span style=\"color:#3ddc97\">rel</span></div><b>You're signed in</b>"
      "<p style=\"color:#a6adb9\">You can close this tab and go back to Tovrel.</p></div></body>";
  // The length is taken from the document above, so an edit to the page text needs no second
  // number changed here.
  const std::string expected = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                               std::to_string(document.size()) + "\r\nConnection: close\r\n\r\n" + document;
  EXPECT_EQ(oauth_result_page("You're signed in", "You can close this tab and go back to Tovrel."), expected);
}

// The é is two bytes in UTF-8, so a length counted in characters would come out one short and a
// browser would cut off the end of the page.
TEST(OAuthResultPage, LengthCountsBytesAndTextsGoInUnescaped) {
  const std::string page = oauth_result_page("<é>", "a&b");
  const std::size_t split = page.find("\r\n\r\n");
  ASSERT_NE(split, std::string::npos);
  // Skips the four bytes of the empty line that ends the headers.
  const std::string body = page.substr(split + 4);
  EXPECT_NE(page.find("Content-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos);
  EXPECT_NE(body.find("<b><é></b><p style=\"color:#a6adb9\">a&b</p>"), std::string::npos) << body;
}

// The browser reads the answer to a stray request (a favicon) to its end and lets go of the
// connection: a complete header block, a length that matches the body, and a close.
TEST(OAuthResultPage, TheNotFoundAnswerIsWholeAndClosesTheConnection) {
  const std::string answer(kNotFoundAnswer);
  ASSERT_TRUE(answer.starts_with("HTTP/1.1 404 ")) << answer;
  const std::size_t split = answer.find("\r\n\r\n");
  ASSERT_NE(split, std::string::npos) << answer;
  // Keeps the first \r\n of the separator, so the last header also ends in a line end and can be
  // found by the searches below, whichever place it has.
  const std::string head = answer.substr(0, split + 2);
  // The leading \r\n ties the match to the start of a header line; the 4 taken off is the
  // separator, which leaves the size of the body.
  EXPECT_NE(head.find("\r\nContent-Length: " + std::to_string(answer.size() - split - 4) + "\r\n"), std::string::npos)
      << answer;
  EXPECT_NE(head.find("\r\nConnection: close\r\n"), std::string::npos) << answer;
}

// Builds a three-part token in which only the middle part, the claims, varies. Cases about the
// token's own form put their parts together by hand.
std::string token_with(const std::string& claims_json) {
  return "eyJhbGciOiJSUzI1NiJ9." + base64url_encode(claims_json) + ".c2lnbmF0dXJl";
}

TEST(OAuthIdTokenClaims, EmailThenPreferredUsernameLowerCased) {
  const struct {
    const char* name;
    std::string token;
    const char* email;
    // Independent of the address: the name keeps its letter case and is still given when no
    // address is found.
    const char* user;
  } cases[] = {
      {"email_and_name", token_with(R"({"email":"Ann.Lee@Example.COM","name":"Ann Lee"})"), "ann.lee@example.com",
       "Ann Lee"},
      {"preferred_username", token_with(R"({"preferred_username":"Bob@Contoso.onmicrosoft.com","name":"Bob"})"),
       "bob@contoso.onmicrosoft.com", "Bob"},
      {"email_without_at_falls_back", token_with(R"({"email":"bob","preferred_username":"b@x.org"})"), "b@x.org", ""},
      {"email_not_text_falls_back", token_with(R"({"email":5,"preferred_username":"b@x.org"})"), "b@x.org", ""},
      {"no_at_anywhere", token_with(R"({"email":"bob","preferred_username":"bob","name":"Bob"})"), "", "Bob"},
      {"name_not_text", token_with(R"({"email":"a@b.c","name":["x"]})"), "a@b.c", ""},
      {"full_unicode_lower_case", token_with(R"({"email":"ΟΔΥΣΣΕΎΣ@Example.GR"})"), "οδυσσεύς@example.gr", ""},
      {"not_trimmed", token_with(R"({"email":" A@B.C "})"), " a@b.c ", ""},
      {"payload_is_last_part", "x." + base64url_encode(R"({"email":"a@b.c"})"), "a@b.c", ""},
      {"no_dot", base64url_encode(R"({"email":"a@b.c"})"), "", ""},
      {"padded_payload", "h." + base64url_encode(R"({"email":"a@b.cd"})") + "==.s", "", ""},
      {"not_base64url", "h.***.s", "", ""},
      {"not_json", "h." + base64url_encode("email=a@b.c") + ".s", "", ""},
      {"not_an_object", token_with(R"(["a@b.c"])"), "", ""},
      {"duplicate_claim", token_with(R"({"email":"a@b.c","email":"evil@x.y"})"), "", ""},
      {"empty", "", "", ""},
  };
  for (const auto& c : cases) {
    const IdTokenClaims claims = read_id_token_claims(c.token);
    EXPECT_EQ(claims.email, c.email) << c.name;
    EXPECT_EQ(claims.name, c.user) << c.name;
  }
}

}  // namespace
}  // namespace tovrel::oauth
