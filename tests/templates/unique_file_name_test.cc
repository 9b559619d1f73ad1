/*
 * Checks by table which name unique_file_name gives for a wanted one in a temporary folder that
 * already holds some files. The first test covers replaced characters, blank names and the counter
 * for taken names; the second covers the 255-byte limit and writes a file under each result. The
 * function returns a name and creates nothing, which is why two cases of the first table can both
 * expect "file (2)".
 */
#include <gtest/gtest.h>

#include "harness/temp_dir.h"
#include "templates/unique_file_name.h"

namespace tovrel::templates {
namespace {

TEST(UniqueFileName, CleansTheNameAndCountsPastTakenOnes) {
  testing::TempDir dir;
  // "file" is what an empty or blank name falls back to; having it taken makes the counter show
  // there as well.
  for (const char* taken : {"a.txt", "a (2).txt", "noext", ".bashrc", "archive.tar.gz", "file"})
    testing::write_file(dir / taken, "x");
  // The counter goes before the last extension, and a leading dot starts none, so ".bashrc" gets
  // it at the end. Replacement goes by character, not byte: the two bytes C2 85 are one control
  // character and give one underscore.
  const struct {
    const char* name;
    std::string wanted;
    std::string got;
  } cases[] = {
      {"free", "report.pdf", "report.pdf"},
      {"separators", "a/b\\c:d*e?f\"g<h>i|j.txt", "a_b_c_d_e_f_g_h_i_j.txt"},
      {"control_characters", std::string("a\x01\x7f") + "\xC2\x85" + "b", "a___b"},
      {"parent_folder", "../../etc/passwd", ".._.._etc_passwd"},
      {"not_trimmed", "  name.txt \xE2\x80\x83", "  name.txt \xE2\x80\x83"},
      {"tab_is_a_control_character", "\tname.txt", "_name.txt"},
      {"empty", "", "file (2)"},
      {"only_space", "   ", "file (2)"},
      {"taken_twice", "a.txt", "a (3).txt"},
      {"taken_without_extension", "noext", "noext (2)"},
      {"leading_dot_only", ".bashrc", ".bashrc (2)"},
      {"last_dot_splits", "archive.tar.gz", "archive.tar (2).gz"},
      {"dot", ".", ". (2)"},
      {"dot_dot", "..", ".. (2)"},
  };
  for (const auto& c : cases) EXPECT_EQ(unique_file_name(dir.path(), c.wanted), c.got) << c.name;
}

std::string times(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// A name longer than one entry may be (255 bytes) is cut to fit, keeping its extension, and
// the file can then really be written under it.
TEST(UniqueFileName, ALongNameIsCutToWhatTheFileSystemTakesKeepingItsExtension) {
  testing::TempDir dir;
  // Both taken names are exactly 255 bytes, so a counter fits only if the stem gives up 4 bytes.
  const std::string taken_long = std::string(251, 'b') + ".pdf";
  const std::string taken_full = std::string(252, 'd') + ".md";
  for (const std::string& taken : {taken_long, taken_full}) testing::write_file(dir / taken, "x");
  // A two-byte character is not split: beside ".txt" 251 bytes are left, which hold 125 characters
  // in 250 bytes, so that result is 254 long.
  const struct {
    const char* name;
    std::string wanted;
    std::string got;
  } cases[] = {
      {"long_stem", std::string(300, 'a') + ".pdf", std::string(251, 'a') + ".pdf"},
      {"cut_between_characters", times("\xC3\xA9", 150) + ".txt", times("\xC3\xA9", 125) + ".txt"},
      {"long_without_extension", std::string(300, 'x'), std::string(255, 'x')},
      {"long_extension_is_cut_as_part_of_the_name", "a." + std::string(300, 'e'), "a." + std::string(253, 'e')},
      {"fits_exactly", std::string(251, 'f') + ".pdf", std::string(251, 'f') + ".pdf"},
      {"cut_name_taken", std::string(300, 'b') + ".pdf", std::string(247, 'b') + " (2).pdf"},
      {"full_length_name_taken", taken_full, std::string(248, 'd') + " (2).md"},
  };
  for (const auto& c : cases) {
    const std::string got = unique_file_name(dir.path(), c.wanted);
    EXPECT_EQ(got, c.got) << c.name;
    EXPECT_LE(got.size(), 255u) << c.name;
    testing::write_file(dir / got, "written");
    EXPECT_EQ(testing::read_file(dir / got), "written") << c.name;
    // Removing the file leaves just the two taken names for the next case.
    std::filesystem::remove(dir / got);
  }
}

}  // namespace
}  // namespace tovrel::templates
