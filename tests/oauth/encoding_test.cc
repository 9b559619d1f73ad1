// The text encodings of the sign-in, and the PKCE values.
#include <gtest/gtest.h>

#include <set>

#include "oauth/base64url.h"
#include "oauth/pkce.h"
#include "oauth/url_encoding.h"

namespace tovrel::oauth {
namespace {

// Works byte by byte with upper-case hex digits, so é becomes %C3%A9 and a lone \xff is encoded
// without having to be valid UTF-8. A blank becomes %20 here, not '+'.
TEST(OAuthPercentEncode, KeepsOnlyTheUnreservedCharacters) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"AZaz09-._~", "AZaz09-._~"},
      {"http://127.0.0.1:4711", "http%3A%2F%2F127.0.0.1%3A4711"},
      {"https://mail.google.com/ openid email profile", "https%3A%2F%2Fmail.google.com%2F%20openid%20email%20profile"},
      {"a+b*c!d'e(f)", "a%2Bb%2Ac%21d%27e%28f%29"},
      {"é", "%C3%A9"},
      {"\x7f\xff", "%7F%FF"},
      {"%", "%25"},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_encode(c.in), c.out) << c.in;
}

TEST(OAuthFormEncode, WritesBlanksAsPlusAndKeepsTheFormSafeSet) {
  EXPECT_EQ(form_encode({}), "");
  // The set kept differs from percent_encode: '*' stays and '~' becomes %7E. A real '+' turns into
  // %2B, so it cannot be mistaken for a blank, and the pairs keep the order given.
  EXPECT_EQ(form_encode({{"client_id", "a.b-c_d*e"}, {"scope", "x y~z"}, {"code", "4/0A+b/c="}}),
            "client_id=a.b-c_d*e&scope=x+y%7Ez&code=4%2F0A%2Bb%2Fc%3D");
  // Keys are encoded like values, or the '&' and '=' in this one would split the pair.
  EXPECT_EQ(form_encode({{"k&=", "\xc3\xa9&"}}), "k%26%3D=%C3%A9%26");
}

// Decoding is a single pass: the '+' that comes out of %2B is not turned into a blank again, and
// "%%41" keeps its first '%' and reads %41 as 'A'. UTF-8 is repaired on the decoded bytes, so
// %C3%A9 is judged as one character.
TEST(OAuthQueryValue, PlusPercentAndBrokenEscapes) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"abc", "abc"},
      {"a+b", "a b"},
      {"a%20b", "a b"},
      {"%2B%2b", "++"},
      {"4%2F0AeaYSH", "4/0AeaYSH"},
      {"line+one%0Aline+two", "line one\nline two"},
      {"%C3%A9", "\xc3\xa9"},
      {"%", "%"},  // not followed by two hex digits: kept
      {"%4", "%4"},
      {"%zz", "%zz"},
      {"100%", "100%"},
      {"%%41", "%A"},
      {"%FF", "\xef\xbf\xbd"},  // not UTF-8: replaced
      {"%C3", "\xef\xbf\xbd"},
      {"a%E2%82b",
       "a\xef\xbf\xbd"
       "b"},  // a truncated sequence is one replacement
  };
  for (const auto& c : cases) EXPECT_EQ(decode_query_value(c.in), c.out) << c.in;
}

// RFC 4648 section 10, in the URL-safe alphabet without padding.
TEST(OAuthBase64Url, TheRfcVectorsRoundTrip) {
  // The last pair covers both URL-safe characters: the bits of fb ff split into 62, 63 and 60,
  // written '-', '_' and '8'.
  const struct {
    const char* bytes;
    const char* text;
  } cases[] = {
      {"", ""},           {"f", "Zg"},          {"fo", "Zm8"},          {"foo", "Zm9v"},
      {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff", "-_8"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64url_encode(c.bytes), c.text) << c.bytes;
    EXPECT_EQ(base64url_decode(c.text), c.bytes) << c.text;
  }
}

// One character left over after the groups of four ("a", "Zm9vY") carries too few bits for a byte.
// "Zh" has non-zero bits past its only byte; taking it would give 'f' a second spelling beside
// "Zg".
TEST(OAuthBase64Url, RefusesPaddingTheStandardAlphabetAndLooseBits) {
  for (const char* bad : {"Zg==", "Zm8=", "+/8", "a", "Zm9vY", "Zh", "Zm9", "Zm!v", "Zm v"}) {
    EXPECT_EQ(base64url_decode(bad), std::nullopt) << bad;
  }
}

// RFC 7636 appendix B.
TEST(OAuthPkce, TheRfcExampleChallenge) {
  const unsigned char octets[] = {116, 24,  223, 180, 151, 153, 224, 37,  79, 250, 96, 125, 216, 173, 187, 186,
                                  22,  212, 37,  77,  105, 214, 191, 240, 91, 88,  5,  88,  83,  132, 141, 121};
  // The array has no terminating zero, so the length must be passed along.
  const std::string verifier = base64url_encode(std::string_view(reinterpret_cast<const char*>(octets), sizeof octets));
  EXPECT_EQ(verifier, "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
  EXPECT_EQ(code_challenge(verifier), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(OAuthPkce, VerifiersAreSixtyFourCharactersOfTheAllowedSet) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    auto v = make_code_verifier();
    ASSERT_TRUE(v) << error_text(v.error());
    EXPECT_EQ(v->size(), 64u);
    EXPECT_EQ(v->find_first_not_of(kVerifierAlphabet), std::string::npos) << *v;
    // A SHA-256 digest is 32 bytes, which is 43 characters without padding, however long the
    // verifier is.
    EXPECT_EQ(code_challenge(*v).size(), 43u);
    seen.insert(*v);
  }
  // The set swallows repeats, so 50 entries mean that no two verifiers were equal.
  EXPECT_EQ(seen.size(), 50u);
}

TEST(OAuthPkce, StatesAreSixteenLowerCaseHexDigits) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    auto s = make_state();
    ASSERT_TRUE(s) << error_text(s.error());
    EXPECT_EQ(s->size(), 16u) << *s;
    EXPECT_EQ(s->find_first_not_of("0123456789abcdef"), std::string::npos) << *s;
    seen.insert(*s);
  }
  EXPECT_EQ(seen.size(), 50u);
}

}  // namespace
}  // namespace tovrel::oauth
