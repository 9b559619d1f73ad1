// The draft store and the upload ops it queues, on a real store.
#include "drafts/draft_store.h"

#include <gtest/gtest.h>

#include "db/migrations.h"
#include "drafts/import_text.h"
#include "harness/store_fixture.h"

namespace tovrel::drafts {
namespace {

// The three accounts differ in their drafts folder: a plain name, a name with non-ASCII bytes, and
// none. The constructor uses EXPECT because gtest's ASSERT macros return from the function, which
// a constructor does not allow.
struct Store : db::testing::TempStore {
  Store() {
    EXPECT_TRUE(db::prepare_schema(conn));
    exec(
        "INSERT INTO accounts(id,name,email,drafts_folder) "
        "VALUES(1,'a','a@x','Drafts'),(2,'b','b@y','Entw\xc3\xbcrfe'),"
        "(3,'c','c@z','')");
  }
  // Gives the row id, or -1 after recording a failure. The error text is built only when the check
  // fails, so error() is never read on a success.
  std::int64_t save(const Draft& d) {
    auto id = save_draft_for_upload(conn, d);
    EXPECT_TRUE(id) << error_text(id.error());
    return id.value_or(-1);
  }
};

Draft sample(std::int64_t acc) { return Draft{.acc = acc, .mode = "new", .to = "x@y", .subject = "Hi"}; }

TEST(DraftStore, NewDraftsGetRowsAndLaterSavesUpdateTheirRow) {
  Store s;
  const auto a = s.save(sample(1));
  // The sample's id is the default 0, so each save of a plain sample makes a row of its own.
  const auto b = s.save(sample(1));
  EXPECT_NE(a, b);
  Draft again = sample(1);
  again.id = a;
  again.subject = "changed";
  EXPECT_EQ(s.save(again), a);
  auto back = load_draft(s.conn, a);
  // Two layers: the outer result tells whether the read worked, the inner one whether a draft was
  // found.
  ASSERT_TRUE(back && *back);
  EXPECT_EQ((*back)->subject, "changed");
  EXPECT_EQ((*back)->id, a);
  EXPECT_EQ(s.rows("SELECT COUNT(*) FROM drafts"), "2");
  // The update time is kept both in the column and in the JSON, and the two must agree for the new
  // row as well as the rewritten one.
  EXPECT_EQ(s.rows("SELECT COUNT(*) FROM drafts WHERE json_extract(data,'$.updated')=updated"), "2");
}

TEST(DraftStore, AGoneRowComesBackUnderANewIdCarriedInItsJson) {
  Store s;
  Draft d = sample(1);
  // No row 77 exists, so the save inserts one and must write the new id into the JSON; a stale 77
  // there would point later saves at a missing row.
  d.id = 77;
  const auto id = s.save(d);
  EXPECT_NE(id, 77);
  EXPECT_EQ(s.rows("SELECT json_extract(data,'$.id')=id FROM drafts"), "1");
}

TEST(DraftStore, QuickSavesLeaveOnePendingUploadDueAfterTheLast) {
  Store s;
  Draft d = sample(1);
  d.id = s.save(d);
  s.save(d);
  s.save(d);
  // One row after three saves means that each save replaces the pending upload. Its run_at lies 15
  // after its creation, and the empty field before the JSON is the target, which uploads leave
  // blank.
  EXPECT_EQ(s.rows("SELECT account_id, kind, folder, target, data, run_at - created FROM ops WHERE done=0"),
            "1|draft|Drafts||{\"draft\":" + std::to_string(d.id) + "}|15");
}

TEST(DraftStore, AnAccountWithoutDraftsFolderQueuesNothingButDropsOldUploads) {
  Store s;
  Draft d = sample(1);
  d.id = s.save(d);
  // Moves the draft from account 1 to the one without a drafts folder. The upload queued for
  // account 1 must go too, which the count of 0 checks.
  d.acc = 3;
  EXPECT_EQ(s.save(d), d.id);
  EXPECT_EQ(s.rows("SELECT COUNT(*) FROM ops"), "0");
  d.acc = 99;  // no such account: still stored locally
  EXPECT_EQ(s.save(d), d.id);
  EXPECT_EQ(s.rows("SELECT account_id FROM drafts"), "99");
}

TEST(DraftStore, AFailedQueueLeavesTheStoredDraftAndItsUploadAsTheyWere) {
  Store s;
  Draft d = sample(1);
  d.id = s.save(d);
  const auto before = s.rows("SELECT data FROM drafts");
  // Added after the first save, which needs to queue its upload. From now on the draft can be
  // written but its op cannot, so the whole save has to be undone.
  s.exec("CREATE TRIGGER no_ops BEFORE INSERT ON ops BEGIN SELECT RAISE(ABORT,'queue full'); END");
  d.subject = "lost?";
  EXPECT_FALSE(save_draft_for_upload(s.conn, d));
  // A new draft must leave nothing behind either: a second row would show in the comparison with
  // before.
  EXPECT_FALSE(save_draft_for_upload(s.conn, sample(1)));
  EXPECT_EQ(s.rows("SELECT data FROM drafts"), before);
  EXPECT_EQ(s.rows("SELECT COUNT(*) FROM ops WHERE done=0"), "1");
}

TEST(DraftStore, RemovingADraftWithAServerCopyQueuesItsRemovalThere) {
  Store s;
  Draft d = sample(1);
  d.id = s.save(d);
  // The server copy belongs to account 2 although the draft is in account 1, so the removal must
  // be queued for account 2, with that account's folder and the stored Message-ID as target.
  s.exec("UPDATE drafts SET server_mid='m1@x', server_acc=2, server_uid=5");
  // An upload of the same draft that has already run, next to the pending one queued by save. Only
  // the pending one may disappear.
  s.exec("INSERT INTO ops(account_id,batch,kind,data,run_at,done) VALUES(1,'','draft','{\"draft\":" +
         std::to_string(d.id) + "}',0,1)");
  ASSERT_TRUE(remove_draft(s.conn, d.id));
  EXPECT_EQ(s.rows("SELECT COUNT(*) FROM drafts"), "0");
  EXPECT_EQ(s.rows("SELECT account_id, kind, folder, target, data FROM ops WHERE done=0"),
            "2|undraft|Entw\xc3\xbcrfe|m1@x|{}");
  EXPECT_EQ(s.rows("SELECT COUNT(*) FROM ops WHERE done=1"), "1");  // done uploads stay
}

TEST(DraftStore, RemovalJoinsTheCallersTransaction) {
  Store s;
  Draft d = sample(1);
  d.id = s.save(d);
  {
    // SQLite refuses a BEGIN inside an open transaction, so remove_draft has to work within this
    // one. tx is never committed, and leaving the block rolls it back.
    auto tx = db::Transaction::begin(s.conn);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(remove_draft(s.conn, d.id));
    EXPECT_EQ(s.rows("SELECT COUNT(*) FROM drafts"), "0");
  }  // rolled back: the caller's failure undoes the removal with the rest
  EXPECT_EQ(s.rows("SELECT COUNT(*) FROM drafts"), "1");
  EXPECT_EQ(s.rows("SELECT COUNT(*) FROM ops WHERE done=0"), "1");
}

TEST(DraftStore, MissingRowsAndUnreadableJsonReadAsNone) {
  Store s;
  // Removing a draft that is not there is a success and queues nothing.
  ASSERT_TRUE(remove_draft(s.conn, 42));
  EXPECT_EQ(s.rows("SELECT COUNT(*) FROM ops"), "0");
  auto none = load_draft(s.conn, 42);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  s.exec("INSERT INTO drafts(id,account_id,data,updated) VALUES(5,1,'not json',0)");
  auto bad = load_draft(s.conn, 5);
  ASSERT_TRUE(bad);
  EXPECT_FALSE(*bad);
}

TEST(DraftStore, UndraftNeedsAnAccountAFolderAndAMessageId) {
  Store s;
  // Each of the three calls lacks one requirement: the account, its folder, the Message-ID. They
  // succeed without queuing, so callers need not check first.
  ASSERT_TRUE(queue_undraft(s.conn, 99, "m"));
  ASSERT_TRUE(queue_undraft(s.conn, 3, "m"));
  ASSERT_TRUE(queue_undraft(s.conn, 1, ""));
  EXPECT_EQ(s.rows("SELECT COUNT(*) FROM ops"), "0");
  ASSERT_TRUE(queue_undraft(s.conn, 1, "m"));
  // Unlike an upload, which waits 15, a removal is due at once.
  EXPECT_EQ(s.rows("SELECT kind, target, run_at - created FROM ops"), "undraft|m|0");
}

TEST(ImportText, AddressesAndLines) {
  // Commas and quotes are cut from the name, since a comma would split the address list, but its
  // spaces stay: the trailing one and the separator give two before "<ann@x>". A blank name leaves
  // the bare address.
  EXPECT_EQ(format_address_list({{"  Lee, \"Ann\" B ", "ann@x"}, {"   ", "bob@y"}}),
            (std::vector<std::string>{"  Lee Ann B  <ann@x>", "bob@y"}));
  const std::pair<std::string_view, std::string_view> lines[] = {
      {"a<b & c>d", "<div>a&lt;b &amp; c>d</div>"}, {"   ", "<div><br></div>"}, {"", "<div><br></div>"}};
  // Only "<" and "&" need escaping here; ">" is passed through. A blank line becomes a div with a
  // br.
  for (auto [in, out] : lines) EXPECT_EQ(text_to_html(in), out) << in;
  EXPECT_EQ(text_lines_to_html("a<b"), "<div>a&lt;b</div>");
  // A final line break ends the last line and does not start an empty one, so this equals the case
  // above. An empty text has no lines and gives no div.
  EXPECT_EQ(text_lines_to_html("a<b\n"), "<div>a&lt;b</div>");
  EXPECT_EQ(text_lines_to_html("a\n\nb"), "<div>a</div><div><br></div><div>b</div>");
  EXPECT_EQ(text_lines_to_html("a\r\n\r\nb\r\n"), "<div>a</div><div><br></div><div>b</div>");
  EXPECT_EQ(text_lines_to_html(""), "");
}

}  // namespace
}  // namespace tovrel::drafts
