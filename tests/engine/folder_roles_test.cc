/*
 * Checks how a server's folder list is turned into roles such as archive, junk and sent.
 * plan_folders picks the special folders and may propose an archive to create; assign_roles then
 * labels the mailboxes, using the names held in the plan. Between the two calls a test may set
 * p.archive, as a caller would after making the folder, so the order matters. Names are matched by
 * find_folder_by_names, which is also tested alone.
 */
#include "engine/folder_roles.h"

#include <gtest/gtest.h>

namespace tovrel::engine {
namespace {

// Joins the mailboxes as "name=role" in list order, so one comparison covers both the roles and
// the order.
std::string roles(const FolderPlan& p) {
  std::string out;
  for (const auto& m : p.mailboxes) out += (out.empty() ? "" : " ") + m.name + "=" + m.role;
  return out;
}

TEST(FolderRoles, SpecialUseAttributesDecide) {
  FolderPlan p = plan_folders({{"INBOX", "/", {"\\HasNoChildren"}},
                               {"Archive", "/", {"\\Archive"}},
                               {"Junk", "/", {"\\Junk"}},
                               {"Sent", "/", {"\\Sent"}},
                               {"Drafts", "/", {"\\Drafts"}},
                               {"Trash", "/", {"\\Trash"}},
                               {"Starred", "/", {"\\Flagged"}},
                               {"Gone", "/", {"\\NonExistent"}},
                               {"Projects", "/", {}}},
                              /*gmail=*/false);
  EXPECT_FALSE(p.archive_to_create);
  assign_roles(p, false);
  EXPECT_EQ(roles(p),
            "INBOX=inbox Archive=archive Junk=junk Sent=sent Drafts=drafts Trash=trash Starred=flagged Gone=other "
            "Projects=other");
  // Entry 7 is the \NonExistent folder: it stays in the list but cannot be opened.
  EXPECT_FALSE(p.mailboxes[7].selectable);
  EXPECT_TRUE(p.mailboxes[8].selectable);
  EXPECT_EQ(p.archive + "|" + p.junk + "|" + p.sent + "|" + p.drafts + "|" + p.trash, "Archive|Junk|Sent|Drafts|Trash");
}

TEST(FolderRoles, NamesUnderTheInboxWithoutAttributes) {
  // No attributes here, so names decide. The other folders sit below INBOX, so the proposed
  // archive does too, joined with the server's '.'.
  FolderPlan p = plan_folders({{"INBOX", ".", {}}, {"INBOX.Sent", ".", {}}, {"INBOX.Trash", ".", {}}}, false);
  ASSERT_TRUE(p.archive_to_create);
  EXPECT_EQ(*p.archive_to_create, "INBOX.Archive");
  p.archive = *p.archive_to_create;
  assign_roles(p, false);
  // The new archive is set in the plan but is not a listed mailbox, so no entry shows that role.
  EXPECT_EQ(roles(p), "INBOX=inbox INBOX.Sent=sent INBOX.Trash=trash");
  EXPECT_EQ(p.sent, "INBOX.Sent");
}

TEST(FolderRoles, TopLevelArchiveWhenFoldersAreNotUnderTheInbox) {
  FolderPlan p = plan_folders({{"INBOX", "/", {}}, {"Sent Items", "/", {}}}, false);
  EXPECT_EQ(p.archive_to_create.value_or(""), "Archive");
  EXPECT_EQ(p.sent, "Sent Items");
}

TEST(FolderRoles, SpamByNameIsJunkEvenBesideTheChosenJunkFolder) {
  FolderPlan p = plan_folders({{"INBOX", "/", {}},
                               {"Junk", "/", {"\\Junk"}},
                               {"Spam", "/", {}},
                               {"Lists/spambox", "/", {}},
                               {"Archief", "/", {}}},
                              false);
  assign_roles(p, false);
  // Spam is junk although \Junk already chose another folder, and "spambox" shows that a part of
  // the name is enough. "Archief" is recognised as an archive without an attribute.
  EXPECT_EQ(roles(p), "INBOX=inbox Junk=junk Spam=junk Lists/spambox=junk Archief=archive");
}

TEST(FolderRoles, GmailTakesAllMailAsArchiveAndFlagsItsOwnFolders) {
  FolderPlan p = plan_folders({{"INBOX", "/", {}},
                               {"[Gmail]/All Mail", "/", {"\\All"}},
                               {"[Gmail]/Important", "/", {"\\Important"}},
                               {"[Gmail]/Sent Mail", "/", {"\\Sent"}},
                               {"[Gmail]/Chats", "/", {}},
                               {"Archive", "/", {"\\Archive"}}},
                              /*gmail=*/true);
  // For Gmail \All wins over the folder marked \Archive, which still gets the archive role below.
  EXPECT_EQ(p.archive, "[Gmail]/All Mail");
  assign_roles(p, true);
  EXPECT_EQ(roles(p),
            "INBOX=inbox [Gmail]/All Mail=archive [Gmail]/Important=flagged [Gmail]/Sent Mail=sent "
            "[Gmail]/Chats=flagged Archive=archive");
}

TEST(FolderRoles, FoldersThatCannotBeSelectedStayInTheTreeButPlayNoPart) {
  FolderPlan p = plan_folders({{"INBOX", ".", {}},
                               {"INBOX.Old", ".", {"\\Noselect", "\\HasChildren"}},
                               {"INBOX.Old.Trash", ".", {"\\HasNoChildren"}},
                               {"INBOX.Spam", ".", {"\\NonExistent"}},
                               {"INBOX.Archive", ".", {"\\Noselect"}}},
                              false);
  // The \Noselect "Archive" is not the archive, so one is still to be made.
  EXPECT_EQ(p.archive_to_create.value_or(""), "INBOX.Archive");
  // Differs from the listed INBOX.Archive, so that folder cannot become the archive by matching
  // the plan's name and must stay "other".
  p.archive = "INBOX.Archive2";
  assign_roles(p, false);
  EXPECT_EQ(roles(p), "INBOX=inbox INBOX.Old=other INBOX.Old.Trash=trash INBOX.Spam=other INBOX.Archive=other");
  // A folder below one that cannot be selected may still be chosen.
  EXPECT_EQ(p.trash, "INBOX.Old.Trash");
  std::vector<bool> selectable;
  for (const auto& m : p.mailboxes) selectable.push_back(m.selectable);
  EXPECT_EQ(selectable, (std::vector<bool>{true, false, true, false, false}));
}

TEST(FolderRoles, AnArchiveToCreateGoesUnderThePersonalNamespace) {
  // The delimiter is added only when the prefix lacks it, and an empty prefix gives a top-level
  // folder.
  EXPECT_EQ(archive_under_namespace("INBOX.", '.'), "INBOX.Archive");
  EXPECT_EQ(archive_under_namespace("INBOX", '.'), "INBOX.Archive");
  EXPECT_EQ(archive_under_namespace("", '/'), "Archive");
  EXPECT_EQ(archive_under_namespace("Mail/", '/'), "Mail/Archive");
}

TEST(FolderRoles, TheLastFolderWithAnAttributeWins) {
  FolderPlan p = plan_folders({{"Sent", "/", {"\\Sent"}}, {"Sent2", "/", {"\\Sent"}}}, false);
  EXPECT_EQ(p.sent, "Sent2");
}

TEST(FindFolderByNames, CandidateOrderBeforeFolderOrder) {
  const std::vector<std::string> folders = {"INBOX/Bin", "Deleted Items", "TRASH"};
  constexpr std::string_view kTrash[] = {"Trash", "Deleted Items", "Bin"};
  // "Trash" is tried first and matches "TRASH" without regard to case, although that folder is
  // last in the list and the two before it match later candidates.
  EXPECT_EQ(find_folder_by_names(folders, kTrash), "TRASH");
  constexpr std::string_view kNone[] = {"Archive"};
  EXPECT_FALSE(find_folder_by_names(folders, kNone));
  constexpr std::string_view kBin[] = {"bin"};
  // The last part of the path is what matches, and the full path is returned.
  EXPECT_EQ(find_folder_by_names(folders, kBin), "INBOX/Bin");
}

}  // namespace
}  // namespace tovrel::engine
