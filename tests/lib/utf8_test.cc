// Making outside text well-formed UTF-8: each maximal ill-formed subpart becomes one U+FFFD.
#include "lib/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace tovrel {
namespace {

TEST(Utf8MakeValid, ReplacesEachMaximalInvalidSubpart) {
  const std::string r = "\xef\xbf\xbd";
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"\xe2\x82\xac", "\xe2\x82\xac"},
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"\xc0\xaf", r + r},          // overlong
      {"\xed\xa0\x80", r + r + r},  // surrogate
      {"\xf4\x90\x80\x80", r + r + r + r},
      {"\x80", r},
      {"a\xe2\x82", "a" + r},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8::make_valid(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace tovrel
