// The server drafts mirror against a private Dovecot: drafts written by another client come
// and go with their server copies, our own uploads are recognised, pending uploads are left
// alone, and imported attachments never overwrite one another.
#include "imap/sync/drafts_mirror.h"

#include <gtest/gtest.h>

#include "drafts/server_draft_import.h"
#include "harness/script_server.h"
#include "harness/sync_fixture.h"
#include "harness/temp_dir.h"

namespace tovrel::imap {
namespace {

// Without extra_parts the mail is a single text/plain part. With them it becomes a multipart/mixed
// with the boundary "b", whose closing line is added here, so extra_parts must bring its own "--b"
// opening lines, as attachment() does.
std::string draft_mail(const std::string& mid, const std::string& subject, const std::string& extra_parts = "") {
  std::string out =
      "From: Alice <alice@example.org>\r\nTo: Ann Lee <ann@x.org>, bob@y.org\r\nBcc: hidden@z.org\r\n"
      "Subject: " +
      subject + "\r\nMessage-ID: <" + mid + ">\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\n";
  // The three body lines cover the cases of the text to HTML conversion: one with a character that
  // needs escaping, an empty one that must become a div holding a br, and a plain one.
  if (extra_parts.empty()) return out + "Content-Type: text/plain; charset=utf-8\r\n\r\nline a<b\r\n\r\nlast\r\n";
  return out +
         "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
         "Content-Type: text/plain; charset=utf-8\r\n\r\nsee files\r\n" +
         extra_parts + "--b--\r\n";
}

// Starts with the delimiter and ends with a line break, so several parts can simply be joined. The
// name goes into the quoted file name as it is and must not hold a quote itself.
std::string attachment(const std::string& name, const std::string& body) {
  return "--b\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"" + name +
         "\"\r\n\r\n" + body + "\r\n";
}

class DraftsMirror : public SyncTest {
 protected:
  DraftsMirror() {
    auto g = db::lock_db(t.db());
    EXPECT_TRUE(db::save_special_folders(g.conn(), 1, "", "", "", "Drafts"));
  }
  // Passes the same `seen` to every call of a test, so a later call can be compared with what an
  // earlier one noted. The callback stores into account 1 and puts attachment files below the
  // test's own directory.
  Result<bool> mirror() {
    return mirror_server_drafts(
        *session, t.db(), account(), seen,
        [&](db::Connection& conn, std::string_view raw, std::int64_t local_id, const std::string& mid,
            std::uint32_t uid) { return drafts::store_server_draft(conn, 1, raw, files.path(), local_id, mid, uid); });
  }
  // An error is recorded here and then reads as false, so EXPECT_FALSE(mirrored()) cannot hide a
  // mirror that failed.
  bool mirrored() {
    auto r = mirror();
    EXPECT_TRUE(r) << error_text(r.error());
    return r.value_or(false);
  }
  // All drafts as "id|Message-ID|UID", joined by ";". With no rows group_concat yields SQL NULL,
  // which comes back as the text "NULL"; that is how a test sees an empty table.
  std::string drafts() {
    return t.value("SELECT group_concat(id || '|' || server_mid || '|' || server_uid, ';') FROM drafts");
  }
  // Reads one key of the JSON of the draft with the lowest id. A key the JSON lacks reads as
  // "NULL" too.
  std::string field(const std::string& key) {
    return t.value("SELECT json_extract(data,'$." + key + "') FROM drafts ORDER BY id LIMIT 1");
  }

  std::optional<DraftsSeen> seen;
  testing::TempDir files;
};

TEST_F(DraftsMirror, AnotherClientsDraftComesChangesAndGoes) {
  dovecot.deliver("alice", "Drafts", draft_mail("other@x", "first"));
  EXPECT_TRUE(mirrored());
  // The first message of the folder has UID 1, and its Message-ID is stored without the angle
  // brackets of the header.
  EXPECT_EQ(drafts(), "1|other@x|1");
  EXPECT_EQ(field("to"), "Ann Lee <ann@x.org>, bob@y.org");
  EXPECT_EQ(field("bcc"), "hidden@z.org");
  EXPECT_EQ(field("mode"), "new");
  EXPECT_EQ(field("bodyHtml"), "<div>line a&lt;b</div><div><br></div><div>last</div>");
  EXPECT_FALSE(mirrored());  // nothing changed on the server

  // The other client saves again: a new copy with the same Message-ID under a new UID.
  expunge("Drafts", "1");
  dovecot.deliver("alice", "Drafts", draft_mail("other@x", "second"));
  EXPECT_TRUE(mirrored());
  // The local draft keeps its id and follows the new copy. The UID goes from 1 to 2 because IMAP
  // does not hand out an expunged UID again.
  EXPECT_EQ(drafts(), "1|other@x|2");
  EXPECT_EQ(field("subject"), "second");

  expunge("Drafts", "2");
  EXPECT_TRUE(mirrored());
  EXPECT_EQ(drafts(), "NULL");
}

TEST_F(DraftsMirror, OurOwnUploadsAndPendingUploadsAreLeftAlone) {
  // Draft 7 stands for an upload whose UID is not known yet (0), its Message-ID kept in angle
  // brackets. Draft 8 names a copy with UID 3 that the server does not hold, which by itself would
  // get it deleted as in the test above.
  t.exec(
      "INSERT INTO drafts(id,account_id,data,updated,server_mid,server_acc,server_uid) VALUES"
      "(7,1,'{}',0,'<own@x>',1,0),(8,1,'{}',0,'gone@x',1,3)");
  // The queued row names its draft through the JSON, {"draft":8}; this is what protects draft 8.
  t.exec("INSERT INTO ops(account_id,batch,kind,data,run_at) VALUES(1,'','draft','{\"draft\":8}',0)");
  dovecot.deliver("alice", "Drafts", draft_mail("own@x", "mine"));
  // Learning the UID of draft 7 is not reported as a change.
  EXPECT_FALSE(mirrored());
  // The upload is recognised by its Message-ID (its UID learnt), and the draft whose upload is
  // still queued is kept although the server has no copy of it.
  EXPECT_EQ(drafts(), "7|<own@x>|1;8|gone@x|3");
  // The data is still '{}', so there is no subject to read; an import would have put "mine" there.
  EXPECT_EQ(field("subject"), "NULL");  // not imported over
}

TEST_F(DraftsMirror, AttachmentsOfOneNameGetFilesOfTheirOwn) {
  dovecot.deliver("alice", "Drafts",
                  draft_mail("files@x", "files",
                             attachment("a:b?.pdf", "one") + attachment("a:b?.pdf", "two") + attachment("..", "dots")));
  EXPECT_TRUE(mirrored());
  auto text = t.value("SELECT data FROM drafts");
  auto d = drafts::parse_draft_json(text);
  ASSERT_TRUE(d) << text;
  ASSERT_EQ(d->attachments.size(), 3u);
  // Characters unfit for a file name become "_", which makes both names "a_b_.pdf"; the second
  // then gets its number before the extension.
  EXPECT_EQ(d->attachments[0].name, "a_b_.pdf");
  EXPECT_EQ(d->attachments[1].name, "a_b_ (2).pdf");
  const std::string bodies[] = {"one", "two", "dots"};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::filesystem::path p = d->attachments[i].path;
    // Two levels up from the file is the attachment directory, so the file lies in a subdirectory
    // directly below it. The attachment named ".." goes through the same checks and must end up as
    // a readable file.
    EXPECT_EQ(p.parent_path().parent_path(), files.path()) << p;
    EXPECT_EQ(testing::read_file(p), bodies[i]) << p;
    EXPECT_EQ(d->attachments[i].size, bodies[i].size());
  }
}

// A name longer than the file system takes no longer keeps the draft from being stored.
TEST_F(DraftsMirror, AnAttachmentNameTooLongForTheFileSystemIsCutKeepingItsExtension) {
  dovecot.deliver("alice", "Drafts", draft_mail("long@x", "long", attachment(std::string(300, 'l') + ".pdf", "long")));
  EXPECT_TRUE(mirrored());
  auto text = t.value("SELECT data FROM drafts");
  auto d = drafts::parse_draft_json(text);
  ASSERT_TRUE(d) << text;
  ASSERT_EQ(d->attachments.size(), 1u);
  // 251 letters and the 4 bytes of ".pdf" make 255, the usual limit for one file name on Linux;
  // the name sent has 304.
  EXPECT_EQ(d->attachments[0].name, std::string(251, 'l') + ".pdf");
  EXPECT_EQ(testing::read_file(d->attachments[0].path), "long");
}

// A listing that leaves a message unanswered proves nothing about the copies it did not name:
// no local draft is deleted, and the next round lists again.
TEST(DraftsMirrorScripted, APartialListingDeletesNothing) {
  using testing::ScriptServer;
  using Step = ScriptServer::Step;
  testing::TestCa ca;
  testing::TrustFile trust{ca.ca_file()};
  testing::TestState t;
  t.exec("INSERT INTO accounts(id, name, email, drafts_folder) VALUES(1, 'Work', 'alice@example.org', 'Drafts')");
  // Both drafts claim a server copy, but the scripted listing will name just the first.
  t.exec(
      "INSERT INTO drafts(id,account_id,data,updated,server_mid,server_acc,server_uid) VALUES"
      "(1,1,'{}',0,'keep@x',1,1),(2,1,'{}',0,'unlisted@x',1,2)");
  const std::string header = "Message-ID: <keep@x>\r\n\r\n";
  // EXISTS promises two messages, yet the FETCH answer names UID 1 alone and still ends with OK.
  // The server then holds the connection open, so the missing answer is not mistaken for a lost
  // connection.
  ScriptServer server({Step::tls(), Step::send("* OK ready\r\n"), Step::expect_line(),
                       Step::send("{tag} OK signed in\r\n"), Step::expect_line(),
                       Step::send("* 2 EXISTS\r\n* OK [UIDVALIDITY 5] ok\r\n* OK [UIDNEXT 3] ok\r\n{tag} OK done\r\n"),
                       Step::expect_line(),
                       Step::send("* 1 FETCH (UID 1 FLAGS () RFC822.SIZE 30 BODY[HEADER.FIELDS (MESSAGE-ID)] {" +
                                  std::to_string(header.size()) + "}\r\n" + header + ")\r\n{tag} OK done\r\n"),
                       Step::hold()},
                      &ca);
  auto s = connect_imap(
      {.id = 1, .username = "alice", .host = "localhost", .port = server.port(), .security = "ssl", .auth = "password"},
      "secret");
  ASSERT_TRUE(s) << error_text(s.error());
  (*s)->set_read_limit(std::chrono::seconds(5));
  db::Account account;
  {
    auto g = db::lock_db(t.db());
    account = db::load_account(g.conn(), 1).value().value();
  }
  std::optional<DraftsSeen> seen;
  auto r = mirror_server_drafts(**s, t.db(), account, seen,
                                [](db::Connection&, std::string_view, std::int64_t, const std::string&, std::uint32_t) {
                                  // Reports that nothing was stored, so the callback cannot be the
                                  // source of a true result.
                                  return Result<bool>(false);
                                });
  ASSERT_TRUE(r) << error_text(r.error());
  EXPECT_FALSE(*r);
  EXPECT_EQ(t.value("SELECT group_concat(id) FROM drafts"), "1,2");
  // Still empty: a partial listing must not be remembered as the state of the folder, or the next
  // round could take it as unchanged.
  EXPECT_FALSE(seen);
  const auto lines = server.lines();
  // The sign-in, EXAMINE and the listing. EXAMINE opens the folder read-only, so looking at the
  // drafts cannot change them.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[1].ends_with(" EXAMINE \"Drafts\"")) << lines[1];
}

}  // namespace
}  // namespace tovrel::imap
