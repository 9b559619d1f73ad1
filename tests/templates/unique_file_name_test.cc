#include <gtest/gtest.h>

#include "harness/temp_dir.h"
#include "templates/unique_file_name.h"

namespace tovrel::templates {
namespace {

TEST(UniqueFileName, CleansTheNameAndCountsPastTakenOnes) {
  testing::TempDir dir;
  for (const char* taken : {"a.txt", "a (2).txt", "noext", ".bashrc", "archive.tar.gz", "file"})
    testing::write_file(dir / taken, "x");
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

}  // namespace
}  // namespace tovrel::templates
