// Templates on a real store with their folders in a temporary one, and the composer's file
// pickers through the file dialog's test stand-in.
#include <gtest/gtest.h>

#include <filesystem>

#include "commands/templates.h"
#include "harness/temp_dir.h"
#include "harness/test_state.h"
#include "platform/file_dialog.h"
#include "templates/template_store.h"

namespace tovrel::templates {
namespace {

namespace fs = std::filesystem;

// Every test starts from an empty store, dir as the root with one folder per template id, and
// picked as the outside place a user's files come from. Keeping picked apart from dir lets a test
// tell a copied file from one the template already holds.
class TemplateStoreTest : public ::testing::Test {
 protected:
  TemplateStoreTest() { testing::write_file(picked / "report.pdf", "pdf bytes"); }
  // The lock is held for this one call and released on return, so a test may save again or take
  // the lock itself afterwards.
  Result<Template> save(const Template& t) {
    auto g = db::lock_db(s.db());
    return store_template(g.conn(), dir.path(), t);
  }
  // The names are sorted because directory_iterator promises no order. A missing folder sets ec
  // instead of throwing and leaves the loop empty, so a template without a folder gives an empty
  // list.
  std::vector<std::string> files(std::int64_t id) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir.path() / std::to_string(id), ec))
      out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }

  testing::TestState s;
  testing::TempDir dir;
  testing::TempDir picked;
};

TEST_F(TemplateStoreTest, CopiesPickedFilesKeepsItsOwnAndSweepsTheRest) {
  const FileAtt pdf{(picked / "report.pdf").string(), "report.pdf", 9};
  // Id 0 asks for a new template. The same picked file is listed twice, so the second copy has to
  // take another name: report.pdf, then report (2).pdf.
  auto first = save({0, "  Weekly  ", "Subj", "<p>b</p>", {pdf, pdf}});
  ASSERT_TRUE(first) << error_text(first.error());
  EXPECT_EQ(first->name, "Weekly");
  // "report (2).pdf" sorts first because a space comes before a dot in byte order.
  EXPECT_EQ(files(first->id), (std::vector<std::string>{"report (2).pdf", "report.pdf"}));
  EXPECT_EQ(first->attachments[1].name, "report (2).pdf");
  EXPECT_EQ(first->attachments[1].size, 9u);

  // No attachment names this file, so the next save removes it together with the dropped "report
  // (2).pdf".
  testing::write_file(dir.path() / std::to_string(first->id) / "by-hand.txt", "x");
  // The copy carries the stored id and the paths inside the template's folder, so this save
  // updates the same template. The remaining attachment must come back equal, path included: it is
  // not copied a second time under a new name.
  Template again = *first;
  again.attachments.pop_back();
  auto second = save(again);
  ASSERT_TRUE(second) << error_text(second.error());
  EXPECT_EQ(second->attachments, std::vector<FileAtt>{first->attachments[0]});
  EXPECT_EQ(files(first->id), std::vector<std::string>{"report.pdf"});
  EXPECT_TRUE(fs::exists(picked / "report.pdf"));  // what the user picked is never touched
}

// A settings import whose file names are longer than the file system takes still stores the
// template, with the names cut to fit and their extensions kept.
TEST_F(TemplateStoreTest, AnImportedFileWithATooLongNameIsStoredUnderAShorterOne) {
  const std::string long_name = std::string(300, 'n') + ".pdf";
  testing::write_file(picked / "short.pdf", "picked");
  // The name to store is 304 bytes long while the source is short.pdf, since the test could not
  // create a file under the long name either.
  const FileAtt picked_pdf{(picked / "short.pdf").string(), long_name, 6};
  auto g = db::lock_db(s.db());
  // The last argument holds files given as name and content rather than as a path. They follow the
  // picked ones in the stored list.
  auto t =
      write_template(g.conn(), dir.path(), {0, "Long", "Subj", "<p>b</p>", {picked_pdf}}, {{long_name, "imported"}});
  ASSERT_TRUE(t) << error_text(t.error());
  ASSERT_EQ(t->attachments.size(), 2u);
  // 251 bytes of stem and 4 of extension make 255. The second file wants the same name, so " (2)"
  // takes 4 more bytes from the stem: 247 + 4 + 4.
  EXPECT_EQ(t->attachments[0].name, std::string(251, 'n') + ".pdf");
  EXPECT_EQ(t->attachments[1].name, std::string(247, 'n') + " (2).pdf");
  EXPECT_EQ(testing::read_file(t->attachments[0].path), "picked");
  EXPECT_EQ(testing::read_file(t->attachments[1].path), "imported");
}

TEST_F(TemplateStoreTest, RefusalsWriteAndCopyNothing) {
  const FileAtt pdf{(picked / "report.pdf").string(), "report.pdf", 9};
  auto blank = save({0, "   ", "", "", {pdf}});
  ASSERT_FALSE(blank);
  EXPECT_EQ(error_text(blank.error()), "Give the template a name");

  // An id other than 0 means an update, so one without a row is refused instead of being created,
  // and no folder is left for it.
  auto unknown = save({41, "Ghost", "", "", {pdf}});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(error_text(unknown.error()), "Template 41 not found");
  EXPECT_FALSE(fs::exists(dir.path() / "41"));

  // The readable file comes first, so the save fails at the second attachment. Neither a row nor a
  // copy of report.pdf may remain; 1 is the id the first row would have had.
  const FileAtt missing{(picked / "gone.txt").string(), "gone.txt", 1};
  auto broken = save({0, "Broken", "", "", {pdf, missing}});
  ASSERT_FALSE(broken);
  EXPECT_TRUE(error_text(broken.error()).starts_with("Could not add gone.txt: ")) << error_text(broken.error());
  EXPECT_EQ(s.value("SELECT count(*) FROM templates"), "0");
  EXPECT_TRUE(files(1).empty());
}

// A stored list with an element that lacks its name or size still lists every attachment,
// and saving the template again records them whole.
TEST_F(TemplateStoreTest, AStoredAttachmentWithoutNameOrSizeKeepsTheList) {
  // The first row of a fresh store gets id 1, which the folder paths and the UPDATE below rely on.
  auto first = save({0, "Weekly", "", "", {}});
  ASSERT_TRUE(first) << error_text(first.error());
  const fs::path kept = dir.path() / "1" / "report.pdf";
  testing::write_file(kept, "pdf bytes");
  testing::write_file(dir.path() / "1" / "b.txt", "bb");
  s.exec("UPDATE templates SET attachments='[{\"path\":\"" + kept.string() +
         "\",\"name\":\"report.pdf\"},"
         "{\"path\":\"" +
         (dir.path() / "1" / "b.txt").string() + "\",\"size\":2}]' WHERE id=1");
  // The block ends the lock before save takes it again.
  std::vector<Template> listed;
  {
    auto g = db::lock_db(s.db());
    listed = *list_templates(g.conn());
  }
  ASSERT_EQ(listed.size(), 1u);
  // A missing size is read as 0 and a missing name as an empty string; neither drops the element.
  EXPECT_EQ(listed[0].attachments,
            (std::vector<FileAtt>{{kept.string(), "report.pdf", 0}, {(dir.path() / "1" / "b.txt").string(), "", 2}}));
  // Saving fills the gaps: 9 is the length of "pdf bytes", and b.txt is the last part of its path.
  auto again = save(listed[0]);
  ASSERT_TRUE(again) << error_text(again.error());
  EXPECT_EQ(again->attachments, (std::vector<FileAtt>{{kept.string(), "report.pdf", 9},
                                                      {(dir.path() / "1" / "b.txt").string(), "b.txt", 2}}));
  EXPECT_EQ(files(1), (std::vector<std::string>{"b.txt", "report.pdf"}));
}

TEST_F(TemplateStoreTest, SaveListAndDeleteThroughTheCommands) {
  // The commands take no folder, so the data folder is set through the environment to keep the
  // test out of the user's own.
  setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
  auto saved = commands::save_template(
      s.db(), *commands::read_template(nlohmann::json::parse(R"({"name":"b","attachments":[]})")));
  ASSERT_TRUE(saved) << error_text(saved.error());
  // The same request in array form is read by position: id, name, subject, body. The attachments
  // may be left out.
  ASSERT_TRUE(
      commands::save_template(s.db(), *commands::read_template(nlohmann::json::parse(R"([0,"A","s","<p>x</p>"])"))));
  auto listed = commands::list_templates(s.reader());
  ASSERT_TRUE(listed);
  EXPECT_EQ((*listed)[0]["name"], "A");
  EXPECT_EQ((*listed)[1].dump(), (*saved).dump());
  EXPECT_TRUE(commands::delete_template(s.db(), (*saved)["id"].get<std::int64_t>()));
  // Deleting an id that has no row succeeds too.
  EXPECT_TRUE(commands::delete_template(s.db(), 999));
  listed = commands::list_templates(s.reader());
  EXPECT_EQ(listed->size(), 1u);
  unsetenv("XDG_DATA_HOME");
}

struct ImageCase {
  std::string name;
  std::size_t size;
  std::string expect;  // the MIME type, or the error text
};

TEST(PickImage, ChecksTheSizeAndNamesTheType) {
  testing::TempDir dir;
  // The bytes are just the letter i, so the type comes from the name: case is ignored, and .bmp or
  // no extension falls back to image/png. The limit is inclusive: 10,000,000 bytes pass, one more
  // is refused.
  const ImageCase cases[] = {
      {"PHOTO.JPG", 3, "image/jpeg"},
      {"picture.bmp", 3, "image/png"},
      {"picture", 0, "image/png"},
      {"anim.gif", 10'000'000, "image/gif"},
      {"big.webp", 10'000'001, "This image is larger than 10 MB. Attach it as a file instead."},
  };
  fs::path answer;
  platform::use_file_dialog_stand_in([&](const platform::FileDialogRequest& r) -> platform::FileDialogAnswer {
    EXPECT_EQ(r.filters.size(), 1u);
    return std::optional<fs::path>(answer);
  });
  for (const ImageCase& c : cases) {
    answer = dir / c.name;
    testing::write_file(answer, std::string(c.size, 'i'));
    auto r = commands::pick_image();
    if (c.expect.starts_with("image/")) {
      ASSERT_TRUE(r) << c.name << ": " << error_text(r.error());
      EXPECT_EQ((*r)["name"], c.name);
      EXPECT_TRUE((*r)["dataUrl"].get<std::string>().starts_with("data:" + c.expect + ";base64,")) << c.name;
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(error_text(r.error()), c.expect);
    }
  }
  // An empty optional is a dialog closed without a choice. That is no error: pick_image gives JSON
  // null and pick_files an empty array.
  platform::use_file_dialog_stand_in(
      [](const platform::FileDialogRequest&) -> platform::FileDialogAnswer { return std::optional<fs::path>(); });
  auto cancelled = commands::pick_image();
  ASSERT_TRUE(cancelled);
  EXPECT_TRUE(cancelled->is_null());
  auto none = commands::pick_files();
  ASSERT_TRUE(none);
  EXPECT_EQ(none->dump(), "[]");
  platform::use_file_dialog_stand_in(nullptr);
}

}  // namespace
}  // namespace tovrel::templates
