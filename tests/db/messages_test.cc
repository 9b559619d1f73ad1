// Storing parsed messages: every column as written, the reference and search rows, the
// adoption of local placeholders, and copies of bodies the store already holds.
#include "db/messages.h"

#include <gtest/gtest.h>

#include "db/body_codec.h"
#include "db/message_json.h"
#include "db/migrations.h"
#include "harness/store_fixture.h"
#include "harness/test_state.h"
#include "lib/clock.h"

namespace tovrel::db {
namespace {

using testing::TempStore;

struct Store : TempStore {
  Store() {
    EXPECT_TRUE(prepare_schema(conn));
    // The summary table aggregates only messages of accounts that exist.
    exec(
        "INSERT INTO accounts(id, email) VALUES(1, 'me@example.org'), (4, 'four@example.org'), (7, "
        "'seven@example.org')");
  }
  // A failed store is recorded and the test runs on with -1 in place of an id. The text after <<
  // is evaluated only when the check fails, so error() is not asked of a result that holds a
  // value.
  std::int64_t store(const MessageCopy& copy, const ParsedMessage& m) {
    auto id = store_message(conn, copy, m);
    EXPECT_TRUE(id) << error_text(id.error());
    return id.value_or(-1);
  }
  // The column name is pasted into the SQL because SQLite cannot bind an identifier as a
  // parameter; the id is bound. The blob goes through decompress_body, so tests compare the text
  // itself and do not depend on the compressed bytes.
  std::string blob_text(const std::string& column, std::int64_t id) {
    auto st = conn.prepare("SELECT " + column + " FROM messages WHERE id=?1");
    st->bind(1, id);
    EXPECT_TRUE(st->step().value_or(false));
    return decompress_body(st->column_blob(0));
  }
  // Row ids the search index answers for a query.
  std::string search(const std::string& match) {
    // The rowid of a search row is the id of its message, so the answer compares directly with ids
    // returned by store(). The order is fixed to keep the joined list stable: matches 3 and 5 give
    // "3,5", no match gives "".
    auto st = conn.prepare("SELECT rowid FROM msg_fts WHERE msg_fts MATCH ?1 ORDER BY rowid");
    st->bind(1, match);
    std::string out;
    while (st->step().value_or(false)) out += (out.empty() ? "" : ",") + std::to_string(st->column_int(0));
    return out;
  }
};

ParsedMessage full_message() {
  ParsedMessage m;
  m.message_id = "m1@example.org";
  m.in_reply_to = {"p@example.org"};
  m.refs = {"root@example.org", "p@example.org"};
  m.from_name = "Zoë Example";
  m.from_email = "zoe@example.org";
  m.to = {{"Ann", "ann@example.org"}, {"", "bob@example.net"}};
  m.cc = {{"Çelik \"C\"", "c@example.com"}};
  m.subject = "Quarterly résumé";
  m.date = 1'700'000'123;
  m.snippet = "Hello team";
  m.text = "Hello team,\nthe numbers are attached.\n";
  // The cid: link is what makes the inline column 1; without it that expectation in
  // WritesEveryColumn would change.
  m.html = "<p>Hello team,</p><img src=\"cid:chart@x\">";
  m.attachments = {{1, "numbers.xlsx", 4096, "application/vnd.ms-excel"}, {2, "notes.txt", 12, "text/plain"}};
  m.rich = true;
  return m;
}

TEST(StoreMessage, WritesEveryColumn) {
  Store s;
  // The creation time is set inside the call, so it is bracketed by two clock readings instead of
  // being compared with one value that might be a second off.
  const std::int64_t before = unix_time_now();
  const std::int64_t id =
      s.store({.account_id = 7, .folder = "INBOX", .role = "inbox", .uid = 123, .seen = true}, full_message());
  const std::int64_t after = unix_time_now();
  // Columns are joined by | and SQL NULL prints as NULL. Both bodies go to the compressed columns,
  // which leaves body_text empty and body_html NULL. After the attachment list, "1|1|0|1|0" reads
  // has_attach, seen, flagged, inline, partial.
  EXPECT_EQ(
      s.rows("SELECT account_id, folder, role, uid, message_id, thread_id, in_reply_to, refs, from_name, from_email, "
             "to_json, cc_json, subject, date, snippet, body_text, body_html, rich, attachments, has_attach, seen, "
             "flagged, inline, partial FROM messages"),
      "7|INBOX|inbox|123|m1@example.org|root@example.org|p@example.org|root@example.org p@example.org|Zoë Example|"
      "zoe@example.org|"
      R"([{"name":"Ann","email":"ann@example.org"},{"name":"","email":"bob@example.net"}]|)"
      R"([{"name":"Çelik \"C\"","email":"c@example.com"}]|)"
      "Quarterly résumé|1700000123|Hello team||NULL|1|"
      R"([{"index":1,"name":"numbers.xlsx","size":4096,"mime":"application/vnd.ms-excel"},)"
      R"({"index":2,"name":"notes.txt","size":12,"mime":"text/plain"}]|)"
      "1|1|0|1|0");
  EXPECT_EQ(s.blob_text("text_z", id), full_message().text);
  EXPECT_EQ(s.blob_text("html_z", id), *full_message().html);
  const std::int64_t created = std::stoll(s.rows("SELECT created FROM messages"));
  EXPECT_GE(created, before);
  EXPECT_LE(created, after);
  // The summary table follows through its triggers.
  EXPECT_EQ(s.rows("SELECT account_id, thread_id, cnt, unread, attach FROM thread_sum"), "7|root@example.org|1|0|1");
}

// A missing HTML part and an empty text are kept apart: html_z stays NULL while text_z holds a
// compressed empty string. Empty lists are written as "[]", not as NULL.
TEST(StoreMessage, MessageWithoutHtmlOrAttachments) {
  Store s;
  ParsedMessage m;
  m.message_id = "plain@x";
  const std::int64_t id = s.store({.account_id = 1, .folder = "INBOX", .role = "inbox", .uid = 1, .flagged = true}, m);
  EXPECT_EQ(s.rows("SELECT to_json, cc_json, attachments, has_attach, inline, html_z IS NULL, text_z IS NOT NULL, "
                   "seen, flagged FROM messages"),
            "[]|[]|[]|0|0|1|1|0|1");
  // An empty text is still stored compressed, so the row never counts as a plain one.
  EXPECT_EQ(s.blob_text("text_z", id), "");
  EXPECT_EQ(s.rows("SELECT COUNT(*) FROM messages WHERE text_z IS NULL"), "0");
}

// The same message object is reused with a new id and HTML. The UID has to change too, or the
// second store would fail on the unique index for account, folder and UID.
TEST(StoreMessage, InlineMarksHtmlThatStillRefersToParts) {
  Store s;
  ParsedMessage m;
  m.message_id = "a@x";
  m.html = "<p>no images</p>";
  s.store({.account_id = 1, .folder = "INBOX", .role = "inbox", .uid = 1}, m);
  m.message_id = "b@x";
  m.html = "<img src=\"cid:logo\">";
  s.store({.account_id = 1, .folder = "INBOX", .role = "inbox", .uid = 2}, m);
  EXPECT_EQ(s.rows("SELECT message_id, inline FROM messages ORDER BY id"), "a@x|0\nb@x|1");
}

// The made-up id is built from account, folder and UID, so account 7, INBOX, UID 123 gives
// local-7-INBOX-123@mailclient. A missing UID counts as 0 and the folder's slash is kept as it is.
// With no references to follow, the thread id is the message's own id.
TEST(StoreMessage, LocalIdsForMessagesWithoutMessageId) {
  Store s;
  s.store({.account_id = 7, .folder = "INBOX", .role = "inbox", .uid = 123}, ParsedMessage{});
  s.store({.account_id = 7, .folder = "Drafts/Mine", .role = "other"}, ParsedMessage{});
  EXPECT_EQ(s.rows("SELECT message_id, thread_id FROM messages ORDER BY id"),
            "local-7-INBOX-123@mailclient|local-7-INBOX-123@mailclient\n"
            "local-7-Drafts/Mine-0@mailclient|local-7-Drafts/Mine-0@mailclient");
}

// The ids of refs and in_reply_to are merged into one set: b, a, b and c, a become the rows a, b,
// c. Each carries thread b@x, the first entry of refs as written, not the first after sorting. The
// columns of the message itself keep the original order and the duplicate.
TEST(StoreMessage, ReferenceRowsAreDistinctAndSorted) {
  Store s;
  ParsedMessage m;
  m.message_id = "r@x";
  m.refs = {"b@x", "a@x", "b@x"};
  m.in_reply_to = {"c@x", "a@x"};
  s.store({.account_id = 4, .folder = "INBOX", .role = "inbox", .uid = 1}, m);
  EXPECT_EQ(s.rows("SELECT account_id, ref_id, thread_id FROM msg_refs ORDER BY rowid"),
            "4|a@x|b@x\n4|b@x|b@x\n4|c@x|b@x");
  EXPECT_EQ(s.rows("SELECT refs, in_reply_to FROM messages"), "b@x a@x b@x|c@x a@x");
  // No uniqueness: a second message naming the same ids adds its own rows.
  m.message_id = "r2@x";
  s.store({.account_id = 4, .folder = "INBOX", .role = "inbox", .uid = 2}, m);
  // Three distinct ids for each of the two messages make six rows.
  EXPECT_EQ(s.rows("SELECT COUNT(*) FROM msg_refs"), "6");
}

TEST(StoreMessage, SearchRowCoversSubjectPeopleBodyAndAttachmentNames) {
  Store s;
  const std::int64_t id = s.store({.account_id = 7, .folder = "INBOX", .role = "inbox", .uid = 1}, full_message());
  // The second message gives the index something that must not match. A query that ignored its
  // column or its term would answer both ids instead of one.
  ParsedMessage other;
  other.message_id = "other@x";
  other.subject = "unrelated";
  other.text = "nothing here";
  s.store({.account_id = 7, .folder = "INBOX", .role = "inbox", .uid = 2}, other);
  const std::string want = std::to_string(id);
  EXPECT_EQ(s.search("subject:quarterly"), want);
  EXPECT_EQ(s.search("subject:resume"), want);  // accents removed
  EXPECT_EQ(s.search("people:zoe"), want);
  // Bob has no display name, so this match can only come from his address; zoe comes from the
  // sender and celik from the Cc name, which shows that all three address fields feed the people
  // column.
  EXPECT_EQ(s.search("people:bob"), want);
  EXPECT_EQ(s.search("people:celik"), want);
  EXPECT_EQ(s.search("body:numbers"), want);
  // The tokenizer splits at the dot, so numbers.xlsx is found by its extension alone.
  EXPECT_EQ(s.search("attach:xlsx"), want);
  EXPECT_EQ(s.search("attach:notes"), want);
  // Ids are handed out in sequence in a new store, so the second message has the id after the
  // first.
  EXPECT_EQ(s.search("body:nothing"), std::to_string(id + 1));
}

// The call has to work while a transaction is already open, and must leave the decision to commit
// to whoever opened it.
TEST(StoreMessage, RunsInsideTheCallersTransaction) {
  Store s;
  {
    auto tx = Transaction::begin(s.conn);
    ASSERT_TRUE(tx);
    s.store({.account_id = 7, .folder = "INBOX", .role = "inbox", .uid = 1}, full_message());
    EXPECT_EQ(s.rows("SELECT COUNT(*) FROM messages"), "1");
    // Ends without commit: everything the call wrote goes with it.
  }
  // The summary row disappears as well, because its triggers run within the same transaction as
  // the insert that fired them.
  EXPECT_EQ(s.rows("SELECT (SELECT COUNT(*) FROM messages), (SELECT COUNT(*) FROM msg_refs), "
                   "(SELECT COUNT(*) FROM msg_fts), (SELECT COUNT(*) FROM thread_sum)"),
            "0|0|0|0");
}

TEST(StoreMessage, SecondCopyOfAUidFailsOnTheUniqueIndex) {
  Store s;
  ParsedMessage m;
  m.message_id = "a@x";
  s.store({.account_id = 1, .folder = "INBOX", .role = "inbox", .uid = 9}, m);
  // A different message id shows that the clash is about account, folder and UID alone.
  m.message_id = "b@x";
  // store_message is called directly because Store::store would count the expected error as a test
  // failure.
  auto again = store_message(s.conn, {.account_id = 1, .folder = "INBOX", .role = "inbox", .uid = 9}, m);
  ASSERT_FALSE(again);
  EXPECT_NE(error_text(again.error()).find("UNIQUE"), std::string::npos) << error_text(again.error());
  // The same UID in another folder is another server copy.
  EXPECT_TRUE(store_message(s.conn, {.account_id = 1, .folder = "Archive", .role = "archive", .uid = 9}, m));
}

// A row with a NULL uid stands for a message known locally before its server copy is. When a copy
// with a UID arrives for the same account, folder and message id, that row is completed instead of
// a second one being added.
TEST(StoreMessage, ServerCopyAdoptsTheLocalPlaceholderOfItsFolder) {
  Store s;
  s.exec(
      "INSERT INTO messages(id, account_id, folder, role, uid, message_id, thread_id, subject, created) "
      "VALUES(40, 1, 'Archive', 'archive', NULL, 'moved@x', 'conv-1', 'moved', 5)");
  s.exec("INSERT INTO msg_fts(rowid, subject, people, body, attach) VALUES(40, 'moved', '', '', '')");
  // A placeholder of the same message in another folder is not this folder's copy.
  s.exec(
      "INSERT INTO messages(id, account_id, folder, role, uid, message_id, thread_id, created) "
      "VALUES(41, 1, 'Trash', 'trash', NULL, 'moved@x', 'conv-1', 5)");
  ParsedMessage m = full_message();
  m.message_id = "moved@x";
  const std::int64_t id =
      s.store({.account_id = 1, .folder = "Archive", .role = "archive", .uid = 77, .seen = true, .flagged = true}, m);
  // The caller gets the id of the existing row, so anything that already refers to it stays valid.
  EXPECT_EQ(id, 40);
  EXPECT_EQ(s.rows("SELECT id, uid, seen, flagged, thread_id, subject, created FROM messages ORDER BY id"),
            "40|77|1|1|conv-1|moved|5\n41|NULL|0|0|conv-1||5");
  // Adoption skips the reference rows even though the incoming message names two ids, and leaves
  // the one search row that was there.
  EXPECT_EQ(s.rows("SELECT COUNT(*) FROM msg_refs"), "0");
  EXPECT_EQ(s.rows("SELECT rowid FROM msg_fts"), "40");

  // Without a UID nothing is adopted: a second local copy is a row of its own.
  const std::int64_t local = s.store({.account_id = 1, .folder = "Trash", .role = "trash"}, m);
  // Row 41 matches in account, folder and message id, so the missing UID is the only thing that
  // keeps it from being adopted.
  EXPECT_NE(local, 41);
}

// copy_known_messages takes a database handle, not a bare connection, so these tests need the
// whole test state. Tests that fill the store first do so in a block of their own, which releases
// the lock before the call.
struct Writer : tovrel::testing::TestState {
  Writer() { exec("INSERT INTO accounts(id, email) VALUES(1, 'me@example.org'), (2, 'two@example.org')"); }
  DbHandle& db() { return *state->db; }
};

// Sets only the UID and the header; the flags keep their defaults and a test that needs them sets
// them on the result.
HeaderAnswer answer(std::int64_t uid, std::string header) {
  return HeaderAnswer{.uid = uid, .header = std::move(header)};
}

// Each answer that must not be copied fails for one reason of its own, so dropping any single
// condition would add its UID to the result.
TEST(CopyKnownMessages, CopiesStoredBodiesForWantedAnswersOnly) {
  Writer w;
  {
    auto g = lock_db(w.db());
    ParsedMessage m = full_message();
    ASSERT_TRUE(store_message(g.conn(), {.account_id = 1, .folder = "INBOX", .role = "inbox", .uid = 10}, m));
    m.message_id = "partial@x";
    m.refs.clear();
    m.in_reply_to.clear();
    ASSERT_TRUE(store_message(g.conn(), {.account_id = 1, .folder = "INBOX", .role = "inbox", .uid = 11}, m));
    // The mark is set by hand so that the copy under UID 101 can show that it is carried over from
    // the stored row.
    ASSERT_TRUE(g->exec("UPDATE messages SET partial=1 WHERE message_id='partial@x'"));
    // Known only in the target folder itself, and known without any body: neither is copied.
    ASSERT_TRUE(
        g->exec("INSERT INTO messages(account_id, folder, role, uid, message_id, thread_id, text_z) "
                "VALUES(1, 'Archive', 'archive', 1, 'here@x', 'here@x', x'00')"));
    ASSERT_TRUE(
        g->exec("INSERT INTO messages(account_id, folder, role, uid, message_id, thread_id) "
                "VALUES(1, 'Sent', 'sent', 1, 'bodiless@x', 'bodiless@x')"));
    // Another account's copy is never used.
    ASSERT_TRUE(
        g->exec("INSERT INTO messages(account_id, folder, role, uid, message_id, thread_id, text_z) "
                "VALUES(2, 'INBOX', 'inbox', 1, 'theirs@x', 'theirs@x', x'00')"));
  }
  // UID 101 also covers a lower-case field name with its value folded onto the next line, which
  // must still yield partial@x.
  std::vector<HeaderAnswer> answers = {
      answer(100, "Message-ID: <m1@example.org>\r\n\r\n"),
      answer(101, "message-id:\r\n <partial@x>\r\n\r\n"),
      answer(102, "Message-ID: <m1@example.org>\r\n\r\n"),  // not wanted
      answer(103, "Message-ID: <here@x>\r\n\r\n"),
      answer(104, "Message-ID: <bodiless@x>\r\n\r\n"),
      answer(105, "Message-ID: <theirs@x>\r\n\r\n"),
      answer(106, "\r\n"),                                         // no Message-ID: downloaded instead
      HeaderAnswer{.header = "Message-ID: <m1@example.org>\r\n"},  // no UID
  };
  // UID 107 is wanted and its message is known, so the deleted_or_draft flag alone rules it out.
  HeaderAnswer deleted = answer(107, "Message-ID: <m1@example.org>\r\n");
  deleted.deleted_or_draft = true;
  answers.push_back(deleted);
  HeaderAnswer flagged = answer(108, "Message-ID: <m1@example.org>\r\n");
  flagged.seen = true;
  flagged.flagged = true;
  answers.push_back(flagged);

  const std::int64_t before = unix_time_now();
  auto copied = copy_known_messages(w.db(), 1, "Archive", "archive", answers, {100, 101, 103, 104, 105, 106, 107, 108});
  ASSERT_TRUE(copied) << error_text(copied.error());
  // Of the wanted UIDs, 103 is known only in Archive itself, 104 has no body, 105 belongs to
  // account 2, 106 has no Message-ID and 107 is marked deleted or draft.
  EXPECT_EQ(*copied, (std::set<std::int64_t>{100, 101, 108}));
  // A copy draws on three sources: thread, subject and partial come from the stored row, folder
  // and role from the arguments, seen and flagged from the server's answer. That is why 108 shows
  // 11 while 100, copied from the same message, shows 00. The bound on uid leaves out the here@x
  // row.
  EXPECT_EQ(w.value("SELECT group_concat(uid || ':' || thread_id || ':' || seen || flagged || ':' || partial || ':' || "
                    "role || ':' || subject, ' ') FROM (SELECT * FROM messages WHERE folder='Archive' AND uid>=100 "
                    "ORDER BY uid)"),
            "100:root@example.org:00:0:archive:Quarterly résumé 101:partial@x:00:1:archive:Quarterly résumé "
            "108:root@example.org:11:0:archive:Quarterly résumé");
  // The copies share the stored bodies, and have no search or reference rows of their own.
  EXPECT_EQ(w.value("SELECT COUNT(DISTINCT text_z) FROM messages WHERE message_id='m1@example.org'"), "1");
  EXPECT_EQ(w.value("SELECT COUNT(*) FROM msg_fts WHERE rowid IN (SELECT id FROM messages WHERE uid>=100)"), "0");
  EXPECT_EQ(w.value("SELECT COUNT(*) FROM msg_refs"), "2");
  EXPECT_GE(std::stoll(w.value("SELECT MIN(created) FROM messages WHERE uid>=100")), before);
  // The copy is in its conversation at once: the conversation is now in the archive too.
  EXPECT_EQ(w.value("SELECT cnt || '|' || inbox || '|' || archive FROM thread_sum WHERE account_id=1 AND "
                    "thread_id='root@example.org'"),
            "1|1|1");
}

// UID 200 could be copied without trouble, but 201 collides, and then the first copy must go too.
// The single row left in Archive is x@x, inserted by the test.
TEST(CopyKnownMessages, AFailureRollsBackEveryCopy) {
  Writer w;
  {
    auto g = lock_db(w.db());
    ParsedMessage m = full_message();
    ASSERT_TRUE(store_message(g.conn(), {.account_id = 1, .folder = "INBOX", .role = "inbox", .uid = 10}, m));
    // The target folder already holds UID 201, so its copy fails on the unique index.
    ASSERT_TRUE(
        g->exec("INSERT INTO messages(account_id, folder, role, uid, message_id, thread_id) "
                "VALUES(1, 'Archive', 'archive', 201, 'x@x', 'x@x')"));
  }
  auto copied = copy_known_messages(
      w.db(), 1, "Archive", "archive",
      {answer(200, "Message-ID: <m1@example.org>\n"), answer(201, "Message-ID: <m1@example.org>\n")}, {200, 201});
  ASSERT_FALSE(copied);
  EXPECT_EQ(w.value("SELECT COUNT(*) FROM messages WHERE folder='Archive'"), "1");
  // The lock and the connection are free again for the next holder.
  auto g = lock_db(w.db());
  // A transaction left open would make the next BEGIN on this shared connection fail.
  EXPECT_FALSE(g->in_transaction());
}

TEST(MessageJson, AddressesAndAttachments) {
  EXPECT_EQ(addr_list_to_json({}), "[]");
  EXPECT_EQ(att_meta_list_to_json({}), "[]");
  // Both the quote and the backslash need escaping, or the stored column would not parse as JSON
  // again.
  EXPECT_EQ(addr_list_to_json({{"A \"B\" \\ C", "a@b"}}), R"([{"name":"A \"B\" \\ C","email":"a@b"}])");
  EXPECT_EQ(att_meta_list_to_json({{3, "ü.pdf", 10, "application/pdf"}}),
            R"([{"index":3,"name":"ü.pdf","size":10,"mime":"application/pdf"}])");
  // Without a name the address stands bare, with no angle brackets around it.
  EXPECT_EQ(format_address({"", "a@b"}), "a@b");
  EXPECT_EQ(format_address({"Ann", "a@b"}), "Ann <a@b>");
  // Text that is not UTF-8 is replaced rather than thrown out of the store.
  EXPECT_EQ(addr_list_to_json({{"\xFF", "a@b"}}), "[{\"name\":\"\xEF\xBF\xBD\",\"email\":\"a@b\"}]");
}

}  // namespace
}  // namespace tovrel::db
