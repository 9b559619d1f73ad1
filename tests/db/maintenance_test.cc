/*
 * Checks the upkeep of stored message bodies: cutting large embedded images, compressing, trimming
 * the HTML of older mail, and measuring storage. Message rows start with plain body_text and
 * body_html; compress_bodies moves them to text_z and html_z in limited batches, and trim_bodies
 * later drops the HTML of mail before a cutoff while keeping the text. Store adds plain rows and
 * reads a compressed column back through decompress_body, so tests compare readable text.
 */
#include "db/maintenance.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "db/body_codec.h"
#include "db/migrations.h"
#include "harness/store_fixture.h"

namespace tovrel::db {
namespace {

using testing::TempStore;

// Builds a URI of exactly the given length, its 22-byte prefix included. The length must be at
// least 22, because the unsigned subtraction would wrap below that.
std::string uri(std::size_t bytes) {
  std::string u = "data:image/png;base64,";
  u.append(bytes - u.size(), 'A');
  return u;
}

struct StripCase {
  const char* name;
  std::string html;
  std::string want;
  bool removed;
};

// The limit of 20,000 bytes counts the whole URI with its prefix. In the tab and line break case
// the URI itself has 19,990 bytes and would stay. It is removed because the break and the 14
// letters after it belong to it too, which makes 20,006 up to the quote.
const StripCase kStrip[] = {
    {"uri_of_exactly_the_limit_stays", "<img src=\"" + uri(20'000) + "\">", "<img src=\"" + uri(20'000) + "\">", false},
    {"uri_one_byte_over_is_removed", "a<img src=\"" + uri(20'001) + "\">b", "a<img src=\"cid:tovrel-removed\">b", true},
    {"single_quote_and_paren_end_it", "url(" + uri(20'001) + ") '" + uri(100) + "'",
     "url(cid:tovrel-removed) '" + uri(100) + "'", true},
    {"tab_and_line_break_do_not_end_it", "<img src=" + uri(19'990) + "\t\nmore_text_here\">",
     "<img src=cid:tovrel-removed\">", true},
    {"uri_at_the_very_end_runs_to_the_end", "x " + uri(30'000), "x cid:tovrel-removed", true},
    {"upper_case_prefix_is_not_recognised", "<img src=\"DATA:IMAGE/png;base64," + std::string(30'000, 'A') + "\">",
     "<img src=\"DATA:IMAGE/png;base64," + std::string(30'000, 'A') + "\">", false},
    {"no_uri", "<p>plain</p>", "<p>plain</p>", false},
};

class StripDataUris : public ::testing::TestWithParam<StripCase> {};

TEST_P(StripDataUris, ReplacesOnlyLargeOnes) {
  auto got = strip_large_data_uris(GetParam().html);
  EXPECT_EQ(got.html, GetParam().want);
  EXPECT_EQ(got.removed, GetParam().removed);
}

INSTANTIATE_TEST_SUITE_P(Maintenance, StripDataUris, ::testing::ValuesIn(kStrip),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BodyCodec, RoundTripsAndReadsPlainStoredBytes) {
  const std::string text = "Grüße aus Köln — a body that repeats, repeats, repeats, repeats.";
  const std::string z = compress_body(text);
  EXPECT_NE(z, text);
  EXPECT_EQ(decompress_body(z), text);
  EXPECT_EQ(decompress_body(compress_body("")), "");
  // A body that could not be compressed was stored as its plain bytes: it still reads.
  EXPECT_EQ(decompress_body(text), text);
  EXPECT_EQ(decompress_body(""), "");
  // A damaged frame is not a body we can read; it is answered as stored rather than lost.
  std::string damaged = z.substr(0, z.size() / 2);
  // Callers get no error for damaged bytes; they receive them unchanged.
  EXPECT_EQ(decompress_body(damaged), damaged);
}

struct Store : TempStore {
  Store() {
    EXPECT_TRUE(prepare_schema(conn));
    exec("INSERT INTO accounts(id, email) VALUES(1, 'me@example.org')");
  }
  // The text is bound, but html_sql is pasted in as an SQL expression, so callers pass NULL or a
  // literal with its own quotes. The id also serves as uid and as part of the message id, which
  // keeps rows distinct.
  void add(int id, const std::string& text, const std::string& html_sql, int inline_flag, std::int64_t date = 1000) {
    auto st = conn.prepare(
        std::string("INSERT INTO messages(id, account_id, folder, role, uid, message_id, thread_id, date, body_text, "
                    "body_html, inline) VALUES(?1, 1, 'INBOX', 'inbox', ?1, 'm' || ?1, 't', ?2, ?3, ") +
        html_sql + ", ?4)");
    ASSERT_TRUE(st);
    ASSERT_TRUE(st->bind(1, id).bind(2, date).bind(3, text).bind(4, inline_flag).run());
  }
  std::string body(int id, const char* column) {
    auto st = conn.prepare(std::string("SELECT ") + column + " FROM messages WHERE id=?1");
    st->bind(1, id);
    EXPECT_TRUE(st->step().value());
    // A column without a value is answered as the word NULL, which sets it apart from an empty
    // body.
    return st->column_is_null(0) ? "NULL" : decompress_body(st->column_blob(0));
  }
};

TEST(CompressBodies, ConvertsPlainRowsAndSetsInline) {
  Store s;
  s.add(1, "hello", "NULL", 1);                               // no HTML: stored flag kept
  s.add(2, "", "'<p>see <img src=\"cid:logo\"></p>'", 0);     // cid: reference
  s.add(3, "x", "'<p>" + std::string("plain") + "</p>'", 7);  // flag non-zero counts as 1
  s.add(4, "y", "'<img src=\"" + uri(25'000) + "\">'", 0);    // large image removed
  s.add(5, "z", "'<b>bold</b>'", 0);

  auto n = compress_bodies(s.conn, 10);
  ASSERT_TRUE(n) << error_text(n.error());
  EXPECT_EQ(*n, 5);
  // The plain columns are cleared in all five rows, and html_z is missing just for row 1, which
  // had no HTML. Row 4 went in with inline 0 and comes out with 1, its large image replaced by a
  // cid: reference; row 5 has no such reference and stays 0.
  EXPECT_EQ(s.rows("SELECT id, inline, body_text, body_html IS NULL, text_z IS NOT NULL, html_z IS NULL "
                   "FROM messages ORDER BY id"),
            "1|1||1|1|1\n2|1||1|1|0\n3|1||1|1|0\n4|1||1|1|0\n5|0||1|1|0");
  EXPECT_EQ(s.body(1, "text_z"), "hello");
  EXPECT_EQ(s.body(2, "text_z"), "");
  EXPECT_EQ(s.body(4, "html_z"), "<img src=\"cid:tovrel-removed\">");
  EXPECT_EQ(s.body(5, "html_z"), "<b>bold</b>");
  // Row 2 has an empty text but still gets a value in text_z. If that stayed NULL, the row would
  // be picked again on each run.
  EXPECT_EQ(*compress_bodies(s.conn, 10), 0);  // an empty text left the plain state too
}

TEST(CompressBodies, HonoursTheLimitAndLeavesTheSummaryAlone) {
  Store s;
  for (int i = 1; i <= 7; ++i) s.add(i, "t", "NULL", 0);
  s.exec("UPDATE thread_sum SET last=-1");  // a compression must not recompute it
  EXPECT_EQ(*compress_bodies(s.conn, 3), 3);
  EXPECT_EQ(*compress_bodies(s.conn, 3), 3);
  // Seven rows at three per call leave one for the third call; a count below the limit shows that
  // the work is done.
  EXPECT_EQ(*compress_bodies(s.conn, 3), 1);
  EXPECT_EQ(s.rows("SELECT last FROM thread_sum"), "-1");
}

// The compaction at every start asks for rows still to compress; in a store where none is
// left that must not read every message row.
TEST(CompressBodies, FindsTheRowsLeftThroughAnIndex) {
  testing::TempStore store;
  ASSERT_TRUE(prepare_schema(store.conn));
  const std::string plan = store.rows(
      "EXPLAIN QUERY PLAN SELECT id, body_text, body_html, inline FROM messages WHERE text_z IS NULL LIMIT 300");
  // Without the index the plan would be a scan of messages that names no index.
  EXPECT_NE(plan.find("USING INDEX msg_plain"), std::string::npos) << plan;
}

TEST(TrimBodies, DropsTheHtmlOfOlderMailOnly) {
  Store s;
  s.add(1, "old", "'<p>old</p>'", 1, 100);
  s.add(2, "new", "'<p>new</p>'", 1, 300);
  ASSERT_EQ(*compress_bodies(s.conn, 10), 2);
  // Added after the compression so that it is still plain: trimming has to clear body_html as well
  // as html_z.
  s.add(3, "old plain", "'<p>plain</p>'", 0, 100);
  auto n = trim_bodies(s.conn, 200);
  ASSERT_TRUE(n) << error_text(n.error());
  EXPECT_EQ(*n, 2);
  // With the cutoff at 200, rows 1 and 3 date from 100 and lose their HTML. They are marked
  // partial, and row 1's inline flag drops to 0 along with the HTML that held the image. Row 2
  // dates from 300 and is untouched.
  EXPECT_EQ(s.rows("SELECT id, html_z IS NULL, body_html IS NULL, inline, partial FROM messages ORDER BY id"),
            "1|1|1|0|1\n2|0|1|1|0\n3|1|1|0|1");
  EXPECT_EQ(s.body(1, "text_z"), "old");
  EXPECT_EQ(*trim_bodies(s.conn, 200), 0);
}

TEST(StorageStats, CountsPagesInUseAndMessages) {
  Store s;
  auto st = storage_stats(s.conn);
  ASSERT_TRUE(st);
  const std::int64_t page_size = std::stoll(s.rows("PRAGMA page_size"));
  // Pages on the free list still take up room in the file but hold no data, so they are not
  // counted as used.
  const std::int64_t used = std::stoll(s.rows("PRAGMA page_count")) - std::stoll(s.rows("PRAGMA freelist_count"));
  EXPECT_EQ(st->bytes, page_size * used);
  EXPECT_EQ(st->messages, 0);
}

TEST(TrimCutoff, FollowsTheKeepPreference) {
  const std::int64_t now = 1'800'000'000;
  struct Case {
    const char* prefs;
    // No value means that nothing is to be trimmed. That is the answer for "all", for a keep that
    // is not text, for a missing key and for preferences that are null, so unclear settings delete
    // no mail. For "3m" the cutoff is 92 days back: 1,800,000,000 - 7,948,800 = 1,792,051,200.
    std::optional<std::int64_t> want;
  } cases[] = {
      {R"({"keep":"3m"})", now - 92 * 86400},
      {R"({"keep":"1y"})", now - 366 * 86400},
      {R"({"keep":"all"})", std::nullopt},
      {R"({"keep":3})", std::nullopt},
      {R"({})", std::nullopt},
      {"null", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(cutoff_for_prefs(nlohmann::json::parse(c.prefs), now), c.want) << c.prefs;
}

}  // namespace
}  // namespace tovrel::db
