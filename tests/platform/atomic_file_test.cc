// Replacing a file whole: the new bytes with the asked mode, or on failure the old file as it
// was and no temporary file beside it.
#include "platform/atomic_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness/temp_dir.h"

namespace tovrel::platform {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  return out;
}

TEST(AtomicFile, ReplacesTheWholeFileWithTheAskedMode) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "state.json";
  testing::write_file(file, "an older and much longer content");
  const struct {
    std::string bytes;
    mode_t mode;
  } cases[] = {{"{\"a\":1}", 0600}, {"", 0644}, {std::string("with\0nul", 8), 0600}};
  for (const auto& c : cases) {
    ASSERT_TRUE(write_file_atomically(file, c.bytes, c.mode)) << c.bytes;
    EXPECT_EQ(testing::read_file(file), c.bytes);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.mode) << c.bytes;
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"state.json"}) << "no temporary file stays";
  }
}

TEST(AtomicFile, AFailureNamesTheFileAndLeavesNothingBehind) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "missing" / "state.json";
  auto r = write_file_atomically(file, std::string("x"), 0600);
  ASSERT_FALSE(r);
  EXPECT_EQ(error_text(r.error()), "could not write " + file.string() + ": No such file or directory");
  EXPECT_TRUE(names_in(dir.path()).empty());

  // A folder where the file should be cannot be replaced: it stays, and nothing is left beside it.
  const fs::path blocked = dir.path() / "blocked";
  fs::create_directory(blocked);
  auto over_folder = write_file_atomically(blocked, std::string("x"), 0600);
  ASSERT_FALSE(over_folder);
  EXPECT_EQ(error_text(over_folder.error()), "could not write " + blocked.string() + ": Is a directory");
  EXPECT_TRUE(fs::is_directory(blocked));
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"blocked"});
}

}  // namespace
}  // namespace tovrel::platform
