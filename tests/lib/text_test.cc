// The base library's small text helpers and the whole-file read that several folders share.
#include "lib/text.h"

#include <gtest/gtest.h>

#include <string>

#include "harness/temp_dir.h"
#include "lib/read_file.h"

namespace tovrel {
namespace {

TEST(ReplaceAll, ReplacesLeftToRightWithoutSearchingWhatItPutIn) {
  const struct {
    std::string s, from, to, want;
  } cases[] = {
      {"@TOKEN@ and @TOKEN@", "@TOKEN@", "x", "x and x"},
      {"aaa", "a", "aa", "aaaaaa"},  // what a replacement puts in is not searched again
      {"aaaa", "aa", "b", "bb"},
      {"=?utf-8?q?a?=", "=?", "\x01", "\x01utf-8?q?a?="},
      {"nothing here", "zz", "y", "nothing here"},
      {"", "a", "b", ""},
      {"keep", "", "b", "keep"},  // an empty needle changes nothing
  };
  for (const auto& c : cases) EXPECT_EQ(replace_all(c.s, c.from, c.to), c.want) << c.s << " / " << c.from;
}

TEST(AsciiBlanks, TrimmingAndBlanknessSeeOnlyTheAsciiBlanks) {
  const struct {
    std::string s, trimmed;
  } cases[] = {
      {"  a b  ", "a b"},
      {"\t\r\n\f\va\v", "a"},
      {"", ""},
      {" \t ", ""},
      {"\xc2\xa0"
       "a\xc2\xa0",
       "\xc2\xa0"
       "a\xc2\xa0"},  // a no-break space is not an ASCII blank
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_ascii_blanks(c.s), c.trimmed) << c.s;
    EXPECT_EQ(is_ascii_blank(c.s), c.trimmed.empty()) << c.s;
  }
}

TEST(ReadWholeFile, AnswersTheBytesOrTheSystemsText) {
  testing::TempDir dir;
  const std::string big(200'000, 'x');
  testing::write_file(dir / "big.bin", big + std::string("\0end", 4));
  testing::write_file(dir / "empty", "");
  auto read = read_whole_file(dir / "big.bin");
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, big + std::string("\0end", 4));
  EXPECT_EQ(read_whole_file(dir / "empty").value_or("failed"), "");

  auto missing = read_whole_file(dir / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(error_text(missing.error()), "No such file or directory");
  auto folder = read_whole_file(dir.path());
  ASSERT_FALSE(folder);
  EXPECT_EQ(error_text(folder.error()), "Is a directory");
}

}  // namespace
}  // namespace tovrel
