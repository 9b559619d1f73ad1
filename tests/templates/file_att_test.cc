// Files as the composer and the templates see them: paths turned into attachment records
// (links followed to their files) and stored attachment lists read back element by element.
#include "templates/file_att.h"

#include <gtest/gtest.h>

#include <fstream>

#include "harness/temp_dir.h"

namespace tovrel::templates {
namespace {

namespace fs = std::filesystem;

TEST(FileAttsFromPaths, KeepFilesAndLinksToFilesInOrderAndLeaveTheRestOut) {
  testing::TempDir dir;
  // Each temporary stream closes at the end of its statement, so the 10 and 3 bytes are on disk
  // before any size is read.
  std::ofstream(dir / "report.pdf") << "0123456789";
  std::ofstream(dir / "notes.txt") << "abc";
  fs::create_directory(dir / "folder");
  fs::create_symlink(dir / "report.pdf", dir / "link-to-report");
  // A relative target resolves against the link's own directory, not the working directory of the
  // test.
  fs::create_symlink("notes.txt", dir / "relative-link");
  fs::create_symlink(dir / "gone.txt", dir / "broken-link");
  fs::create_symlink(dir / "folder", dir / "link-to-folder");

  const std::vector<fs::path> paths = {dir / "link-to-report", dir / "folder",         dir / "broken-link",
                                       dir / "notes.txt",      dir / "link-to-folder", dir / "missing.txt",
                                       dir / "relative-link",  dir / "report.pdf"};
  // A link keeps its own path and name but takes the size of its target: `link-to-report` gives
  // 10. Of the eight paths, the two folder entries, the broken link and the missing file drop out.
  const std::vector<FileAtt> want = {
      {(dir / "link-to-report").string(), "link-to-report", 10},
      {(dir / "notes.txt").string(), "notes.txt", 3},
      {(dir / "relative-link").string(), "relative-link", 3},
      {(dir / "report.pdf").string(), "report.pdf", 10},
  };
  EXPECT_EQ(file_atts_from_paths(paths), want);
}

TEST(FileAttsFromJsonText, MissingKeysTakeTheirDefaultsForThatElementAlone) {
  // An element may be an object or an array read by position as path, name, size, so `["/q"]`
  // gives `{"/q", "", 0}`. In `no_name` the second element keeps its own name, showing that a
  // default does not spread.
  const struct {
    const char* name;
    const char* text;
    std::vector<FileAtt> want;
  } cases[] = {
      {"whole", R"([{"path":"/t/1/a.pdf","name":"a.pdf","size":5}])", {{"/t/1/a.pdf", "a.pdf", 5}}},
      {"no_name",
       R"([{"path":"/t/1/a.pdf","size":5},{"path":"/t/1/b","name":"b","size":1}])",
       {{"/t/1/a.pdf", "", 5}, {"/t/1/b", "b", 1}}},
      {"no_size", R"([{"path":"/t/1/a.pdf","name":"a.pdf"}])", {{"/t/1/a.pdf", "a.pdf", 0}}},
      {"empty_object", R"([{}])", {{"", "", 0}}},
      {"other_keys_ignored", R"([{"path":"/p","extra":[1],"name":"n","size":2}])", {{"/p", "n", 2}}},
      {"array_form", R"([["/p","n",7],["/q"]])", {{"/p", "n", 7}, {"/q", "", 0}}},
      {"empty_list", "[]", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(file_atts_from_json_text(c.text), c.want) << c.name;
}

TEST(FileAttsFromJsonText, TextThatCannotBeReadGivesTheEmptyList) {
  // Reading is all or nothing: in the last text a valid first element is discarded because the
  // second is a string. A null name is an error although a missing one is not, and a surplus array
  // item fails although an unknown object key is ignored.
  const char* unreadable[] = {
      "",
      "not json",
      R"({"path":"/p"})",
      R"([{"path":"/p","name":"n","size":-1}])",
      R"([{"path":"/p","name":null,"size":1}])",
      R"([{"path":5}])",
      R"([{"path":"/p","size":1.5}])",
      R"([["/p","n",1,"surplus"]])",
      R"([{"path":"/a","name":"a","size":1},"text"])",
  };
  for (const char* text : unreadable) EXPECT_TRUE(file_atts_from_json_text(text).empty()) << text;
}

}  // namespace
}  // namespace tovrel::templates
