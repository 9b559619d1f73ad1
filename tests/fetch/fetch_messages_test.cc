// Whole messages from the server: completing partial rows, and the message HTML with its
// inline pictures and its cache, against Dovecot.
#include <gtest/gtest.h>

#include "commands/list_conversations.h"
#include "db/body_codec.h"
#include "db/messages.h"
#include "fetch/complete.h"
#include "fetch/fetch_fixture.h"
#include "fetch/message_html.h"
#include "fetch/server_link.h"

namespace tovrel::fetch {
namespace {

using imap::test_message;

// A rich message whose HTML shows a picture by Content-ID.
std::string html_with_picture(const std::string& subject) {
  return "From: Bob <bob@example.org>\r\nTo: alice@example.org\r\nSubject: " + subject + "\r\nMessage-ID: <" + subject +
         "@example.org>\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\n"
         "MIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=\"b\"\r\n\r\n"
         "--b\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
         "<html><body><table><tr><td><img src=\"cid:pic1\">pineapple</td></tr></table></body></html>\r\n"
         "--b\r\nContent-Type: image/png\r\nContent-ID: <pic1>\r\nContent-Transfer-Encoding: base64\r\n\r\n"
         "iVBORw0KGgo=\r\n--b--\r\n";
}

// How many conversations of the inbox the local search finds for `query`.
std::size_t local_hits(testing::TestState& t, const std::string& query) {
  // Goes through the same listing command as the program and counts the entries of "convs" in its
  // JSON answer. A failed search also gives 0, so the EXPECT is what stops a caller that expects
  // no hits from passing on an error.
  auto r = commands::list_conversations(t.reader(), "inbox", std::nullopt, query, std::nullopt);
  EXPECT_TRUE(r) << error_text(r.error());
  if (!r) return 0;
  return nlohmann::ordered_json::parse(r->text)["convs"].size();
}

TEST_F(FetchTest, APartialMessageIsCompletedAndThenFoundByItsBody) {
  dovecot.write_maildir("alice", "INBOX", {test_message(1, "the quick marmalade fox")});
  synced("INBOX", "inbox");
  const std::int64_t id = row_of("INBOX", "message 1");
  // row_of answers 0 when nothing matches, and the statements below would then change no stored
  // message without complaint.
  ASSERT_GT(id, 0);
  // As a large message is stored: the beginning of its text, marked partial.
  t.exec("UPDATE messages SET partial=1, snippet='the' WHERE id=" + std::to_string(id));
  {
    // The block ends the lock before the calls below are handed the same database.
    auto g = db::lock_db(t.db());
    // The search row is tied to the message by rowid = id. It is replaced by one whose body is
    // just 'the', so "marmalade" cannot be found until completion writes the whole text.
    ASSERT_TRUE(g->exec("DELETE FROM msg_fts WHERE rowid=" + std::to_string(id)));
    ASSERT_TRUE(g->exec("INSERT INTO msg_fts(rowid,subject,people,body,attach) VALUES(" + std::to_string(id) +
                        ",'message 1','','the','')"));
  }
  EXPECT_EQ(local_hits(t, "marmalade"), 0u);

  // The second id belongs to no row. A count of 1 shows that it is passed over, neither failing
  // the call nor being counted.
  auto done = complete_messages(t.db(), {id, id + 1000});
  ASSERT_TRUE(done) << error_text(done.error());
  EXPECT_EQ(*done, 1);
  EXPECT_EQ(column("INBOX", 1, "partial"), "0");
  // A completed message without attachments stores an empty JSON list, not NULL, while a message
  // without HTML keeps NULL in html_z.
  EXPECT_EQ(column("INBOX", 1, "attachments"), "[]");
  EXPECT_EQ(column("INBOX", 1, "has_attach"), "0");
  EXPECT_EQ(column("INBOX", 1, "html_z"), "NULL");
  EXPECT_EQ(local_hits(t, "marmalade"), 1u);
  // BODY.PEEK: the server's copy is still unread.
  EXPECT_EQ(column("INBOX", 1, "seen"), "0");
  // The stored flag alone would not show what the server holds, so it is asked directly. EXAMINE
  // opens the folder read-only, which keeps this check from changing the flags it looks at.
  auto flags = session->examine("INBOX", false);
  ASSERT_TRUE(flags);
  const std::uint32_t one[] = {1};
  auto fetched = session->uid_fetch_flags(imap::SequenceSet::of(one), std::nullopt);
  ASSERT_TRUE(fetched && fetched->size() == 1);
  EXPECT_FALSE((*fetched)[0].has_flag("\\Seen"));
}

TEST_F(FetchTest, CompletingOnlyCompleteMessagesOpensNoConnection) {
  dovecot.write_maildir("alice", "INBOX", {test_message(1)});
  synced("INBOX", "inbox");
  dovecot.stop();  // any connection attempt would fail
  auto done = complete_messages(t.db(), {row_of("INBOX", "message 1")});
  ASSERT_TRUE(done) << error_text(done.error());
  // With the server down, success with 0 can only mean that the complete row was filtered out
  // before any sign-in.
  EXPECT_EQ(*done, 0);
}

TEST_F(FetchTest, CompletionIsOneTransactionPerMessage) {
  dovecot.write_maildir("alice", "INBOX", {test_message(1, "lost words")});
  synced("INBOX", "inbox");
  const std::int64_t id = row_of("INBOX", "message 1");
  t.exec("UPDATE messages SET partial=1 WHERE id=" + std::to_string(id));
  // The search-row statements fail after the body update: the update must not stay behind.
  t.exec("ALTER TABLE msg_fts RENAME TO msg_fts_away");
  auto g = db::lock_db(t.db());
  ParsedMessage m;
  m.text = "replaced";
  // Called directly with a message made up here, so no server takes part and the renamed table is
  // what makes it fail.
  auto r = db::save_completed_message(g.conn(), id, m);
  EXPECT_FALSE(r);
  // The same connection is used for reading, so it would also see an update left uncommitted.
  // Finding partial still 1 therefore means the update was undone, and the row can still be
  // completed later.
  auto st = g->prepare("SELECT partial FROM messages WHERE id=?1");
  st->bind(1, id);
  ASSERT_TRUE(st->step().value());
  EXPECT_EQ(st->column_int(0), 1);
}

// Walks through three cases in turn: a row with its own place on the server, rows without a uid
// that must be matched by Message-ID, and a row whose server copy has gone.
TEST_F(FetchTest, RawMessageOfALocalCopyComesFromItsServerCopyInboxFirst) {
  dovecot.write_maildir("alice", "Archive", {test_message(1, "archived body")});
  synced("Archive", "archive");
  const std::int64_t archived = row_of("Archive", "message 1");
  auto raw = fetch_raw_message(t.db(), archived);
  ASSERT_TRUE(raw) << error_text(raw.error());
  EXPECT_NE(raw->find("archived body"), std::string::npos);

  // With uid NULL this row names no server message of its own. It shares its message_id with the
  // archived row, which is how the raw text is reached.
  t.exec(
      "INSERT INTO messages(account_id,folder,role,uid,message_id,thread_id) "
      "VALUES(1,'Trash','trash',NULL,'m1@example.org','t')");
  const std::int64_t local = std::stoll(t.value("SELECT max(id) FROM messages"));
  raw = fetch_raw_message(t.db(), local);
  ASSERT_TRUE(raw) << error_text(raw.error());
  EXPECT_NE(raw->find("archived body"), std::string::npos);

  // No other row carries this message_id, so there is no server copy to turn to and the error asks
  // the user to wait for synchronisation.
  t.exec(
      "INSERT INTO messages(account_id,folder,role,uid,message_id,thread_id) "
      "VALUES(1,'Trash','trash',NULL,'none@x','t')");
  raw = fetch_raw_message(t.db(), std::stoll(t.value("SELECT max(id) FROM messages")));
  ASSERT_FALSE(raw);
  EXPECT_EQ(error_text(raw.error()), "This message is not synced yet, try again in a moment");

  // Only the server's copy is removed. The local row keeps its uid because no synchronisation
  // follows, so the fetch finds nothing under that uid and gives a different error from the one
  // above.
  expunge("Archive", "1");
  raw = fetch_raw_message(t.db(), archived);
  ASSERT_FALSE(raw);
  EXPECT_EQ(error_text(raw.error()), "Message is no longer on the server");
}

TEST_F(FetchTest, MessageHtmlEmbedsPicturesAndIsCached) {
  dovecot.write_maildir("alice", "INBOX", {html_with_picture("pic"), test_message(2)});
  synced("INBOX", "inbox");
  MessageHtmlCache cache;
  const std::int64_t id = row_of("INBOX", "pic");
  // The answer has two layers: the outer result tells of failure, and the inner value is empty
  // when the message has no HTML. Both are checked before the text is used.
  auto html = message_html(t.db(), id, cache);
  ASSERT_TRUE(html) << error_text(html.error());
  ASSERT_TRUE(*html);
  EXPECT_NE((*html)->find("data:image/png;base64,"), std::string::npos) << **html;
  EXPECT_EQ((*html)->find("cid:"), std::string::npos);

  auto text_only = message_html(t.db(), row_of("INBOX", "message 2"), cache);
  ASSERT_TRUE(text_only);
  EXPECT_FALSE(*text_only);
  // The text-only answer added no entry; the 1 is the picture message.
  EXPECT_EQ(cache.size(), 1u);

  dovecot.stop();  // the second answer must come from the cache
  auto again = message_html(t.db(), id, cache);
  ASSERT_TRUE(again) << error_text(again.error());
  EXPECT_EQ(*again, *html);
}

TEST_F(FetchTest, AReusedRowIdIsNeverShownWithTheDeletedMessagesHtml) {
  dovecot.write_maildir("alice", "INBOX", {html_with_picture("first")});
  synced("INBOX", "inbox");
  MessageHtmlCache cache;
  // The id is kept because the row it names is deleted below and the number is then given to
  // another message.
  const std::int64_t id = row_of("INBOX", "first");
  ASSERT_TRUE(message_html(t.db(), id, cache));
  ASSERT_EQ(cache.size(), 1u);
  {
    auto g = db::lock_db(t.db());
    ASSERT_TRUE(db::delete_messages(g.conn(), db::MessageSet::kOne, id));
  }
  // A deleted row's entry goes at the next lookup of its id.
  auto gone = message_html(t.db(), id, cache);
  EXPECT_FALSE(gone);
  EXPECT_EQ(cache.size(), 0u);

  // SQLite hands the id out again to the next message stored.
  dovecot.deliver("alice", "INBOX", html_with_picture("second"));
  synced("INBOX", "inbox");
  // Without the same id, the entry planted below would sit under another key and the test would
  // prove nothing.
  ASSERT_EQ(row_of("INBOX", "second"), id);
  // Plants HTML under the reused id with the first message's identity. The new row has another
  // Message-ID, so the lookup must reject the entry although the id matches.
  cache.add(id, db::MessageIdentity{"first@example.org", "INBOX", 1}, "<p>stale</p>");
  auto html = message_html(t.db(), id, cache);
  ASSERT_TRUE(html) << error_text(html.error());
  ASSERT_TRUE(*html);
  EXPECT_EQ((*html)->find("stale"), std::string::npos);
}

TEST(MessageHtmlCacheTest, KeepsTheLastTwentyInInsertionOrder) {
  MessageHtmlCache cache;
  auto identity = [](std::int64_t id) { return db::MessageIdentity{"m" + std::to_string(id), "INBOX", id}; };
  // One more than the cache holds: adding 21 pushes out 1, and 2 to 21 remain.
  for (std::int64_t id = 1; id <= 21; ++id) cache.add(id, identity(id), "h" + std::to_string(id));
  EXPECT_EQ(cache.size(), 20u);
  EXPECT_FALSE(cache.find(1, identity(1)));
  for (std::int64_t id = 2; id <= 21; ++id) EXPECT_EQ(cache.find(id, identity(id)), "h" + std::to_string(id));
}

}  // namespace
}  // namespace tovrel::fetch
