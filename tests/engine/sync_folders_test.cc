#include "engine/sync_folders.h"

#include <gtest/gtest.h>

#include "harness/test_state.h"

namespace tovrel::engine {
namespace {

struct Case {
  const char* what;
  const char* sent;
  const char* archive;
  const char* junk;
  std::vector<SyncFolder> expected;
};

// The account's role folders come first in a fixed order; mailboxes the user chose follow by
// name, but only junk and other ones; the trash mailbox is the shortest trash name.
TEST(ListSyncFolders, OrderAndChoice) {
  const std::vector<Case> cases = {
      {"all set",
       "Sent",
       "Archive",
       "Junk",
       {{"INBOX", "inbox"},
        {"Sent", "sent"},
        {"Archive", "archive"},
        {"Junk", "junk"},
        {"Bin", "trash"},
        {"Lists/dev", "other"},
        {"Spam2", "junk"}}},
      {"archive named inbox is listed once",
       "",
       "inbox",
       "",
       {{"INBOX", "inbox"}, {"Bin", "trash"}, {"Lists/dev", "other"}, {"Spam2", "junk"}}},
      {"junk equal to sent is listed twice",
       "Sent",
       "",
       "Sent",
       {{"INBOX", "inbox"},
        {"Sent", "sent"},
        {"Sent", "junk"},
        {"Bin", "trash"},
        {"Lists/dev", "other"},
        {"Spam2", "junk"}}},
      {"a chosen mailbox already listed is not repeated",
       "Sent",
       "Lists/dev",
       "",
       {{"INBOX", "inbox"}, {"Sent", "sent"}, {"Lists/dev", "archive"}, {"Bin", "trash"}, {"Spam2", "junk"}}},
  };
  for (const auto& c : cases) {
    tovrel::testing::TestState t;
    t.exec("INSERT INTO accounts(id, name, email) VALUES(1, 'Work', 'a@example.org')");
    t.exec(R"(INSERT INTO mailboxes(account_id, name, role, delim, sync) VALUES
        (1, 'Bin', 'trash', '/', 0), (1, 'Deleted Items', 'trash', '/', 1), (1, 'Lists/dev', 'other', '/', 1),
        (1, 'Lists/quiet', 'other', '/', 0), (1, 'Spam2', 'junk', '/', 1), (1, 'Sent', 'sent', '/', 1),
        (1, 'Drafts', 'drafts', '/', 1))");
    // A nested folder's parent that cannot be selected is never synchronised.
    t.exec(
        "INSERT INTO mailboxes(account_id, name, role, delim, sync, selectable) VALUES(1, 'Lists', 'other', '/', 1, "
        "0)");
    db::Account a;
    a.id = 1;
    a.sent_folder = c.sent;
    a.archive_folder = c.archive;
    a.junk_folder = c.junk;
    auto g = db::lock_db(*t.state->db);
    EXPECT_EQ(list_sync_folders(g.conn(), a), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace tovrel::engine
