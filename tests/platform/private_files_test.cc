// Tightening the program's folders and files: what others may read loses those bits, the
// owner's bits stay, and a link is neither followed nor changed.
#include "platform/private_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "harness/temp_dir.h"

namespace tovrel::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 01000000;
}

TEST(PrivateFiles, ATreeLosesWhatOthersMayReadAndNoLinkIsFollowed) {
  TempDir root;
  const fs::path dir = root / "app";
  const fs::path outside = root / "outside.txt";
  testing::write_file(outside, "someone else's");
  ASSERT_EQ(::chmod(outside.c_str(), 0644), 0);
  struct Case {
    const char* name;
    bool folder;
    unsigned before;
    unsigned after;
  };
  const Case cases[] = {
      {"open_folder", true, 0755, 0700},
      {"open_folder/inner", true, 0775, 0700},
      {"open_folder/inner/store", false, 0666, 0600},
      {"log", false, 0644, 0600},
      {"script", false, 0755, 0700},
      {"write_only", false, 0220, 0200},
      {"already_private", false, 0600, 0600},
      {"owner_read_only", false, 0400, 0400},
  };
  fs::create_directories(dir);
  for (const Case& c : cases) {
    const fs::path p = dir / c.name;
    if (c.folder) {
      fs::create_directories(p);
    } else {
      testing::write_file(p, "x");
    }
  }
  // Deepest first, so that a folder without the owner's bits does not hide what is in it.
  for (auto it = std::rbegin(cases); it != std::rend(cases); ++it)
    ASSERT_EQ(::chmod((dir / it->name).c_str(), it->before), 0) << it->name;
  fs::create_symlink(outside, dir / "link");

  make_private_tree(dir);
  for (const Case& c : cases) EXPECT_EQ(mode_of(dir / c.name), c.after) << std::oct << c.name;
  EXPECT_EQ(mode_of(outside), 0644u) << "a link's target is not the program's";
  EXPECT_TRUE(fs::is_symlink(dir / "link"));
  EXPECT_EQ(mode_of(dir), 0700u);
}

TEST(PrivateFiles, FoldersAndFilesAreCreatedPrivateWhateverTheUmask) {
  TempDir root;
  const mode_t old = ::umask(0);
  const fs::path dir = root / "a/b/c";
  auto made = create_private_dir(dir);
  const fs::path file = dir / "mail.db";
  auto created = create_private_file(file);
  ::umask(old);
  ASSERT_TRUE(made) << error_text(made.error());
  ASSERT_TRUE(created) << error_text(created.error());
  for (const fs::path& p : {root / "a", root / "a/b", dir}) EXPECT_EQ(mode_of(p), 0700u) << p;
  EXPECT_EQ(mode_of(file), 0600u);

  // An existing file is left as it is, content and all; an existing folder is tightened.
  testing::write_file(file, "stored");
  ASSERT_TRUE(create_private_file(file));
  EXPECT_EQ(testing::read_file(file), "stored");
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  ASSERT_TRUE(create_private_dir(dir));
  EXPECT_EQ(mode_of(dir), 0700u);

  testing::write_file(root / "plain", "a file where a folder should be");
  EXPECT_FALSE(create_private_dir(root / "plain/sub"));
}

}  // namespace
}  // namespace tovrel::platform
