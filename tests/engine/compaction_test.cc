/*
 * Checks how stored messages are compressed, once by the compaction task and once by the
 * free_space command, and what storage_info reports. Each test fills a fresh TestState through
 * add_plain, runs the code and then looks at the rows with SQL. A NULL text_z marks a row that is
 * still plain, so counting those rows shows whether the work was done. The task's tests also
 * capture the log, since its messages are part of what is checked.
 */
#include "engine/compaction.h"

#include <gtest/gtest.h>

#include "commands/free_space.h"
#include "commands/storage_info.h"
#include "db/body_codec.h"
#include "harness/log_capture.h"
#include "harness/test_state.h"
#include "lib/clock.h"

namespace tovrel {
namespace {

using testing::LogCapture;
using testing::TestState;

// Numbers start at 0 on each call, so repeated calls reuse the same message and thread ids. html
// is pasted in as SQL, which is why the default brings its own quotes.
void add_plain(TestState& t, int count, std::int64_t date = 1000, const char* html = "'<p>html</p>'") {
  for (int i = 0; i < count; ++i) {
    t.exec(
        fmt::format("INSERT INTO messages(account_id, folder, role, message_id, thread_id, date, body_text, "
                    "body_html) VALUES(1, 'INBOX', 'inbox', 'm{0}', 't{0}', {1}, 'text {0}', {2})",
                    i, date, html));
  }
}

TEST(CompactionTask, ConvertsEveryPlainRowInBatchesThenLogsAndVacuums) {
  TestState t;
  add_plain(t, 650);
  LogCapture capture;
  // A default stop_token can never ask for a stop, so the task runs to its end.
  engine::compaction_task(t.state->db, std::stop_token());
  EXPECT_EQ(t.value("SELECT count(*) FROM messages WHERE text_z IS NULL"), "0");
  const std::string log = capture.text();
  EXPECT_NE(log.find("[INFO] compressed 650 messages\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("vacuum"), std::string::npos) << log;
  // The filter leaves no row when the free list is empty: the space was given back even though the
  // log does not mention it.
  EXPECT_EQ(t.value("SELECT count(*) FROM pragma_freelist_count WHERE freelist_count > 0"), "0");
}

TEST(CompactionTask, NothingToDoLogsNothing) {
  TestState t;
  LogCapture capture;
  engine::compaction_task(t.state->db, std::stop_token());
  EXPECT_EQ(capture.text(), "");
}

TEST(CompactionTask, AFailingFirstBatchEndsSilently) {
  TestState t;
  add_plain(t, 3);
  // Makes each write to text_z fail, so the first batch cannot be stored.
  t.exec("CREATE TRIGGER refuse BEFORE UPDATE OF text_z ON messages BEGIN SELECT RAISE(ABORT, 'no'); END");
  LogCapture capture;
  engine::compaction_task(t.state->db, std::stop_token());
  EXPECT_EQ(capture.text(), "");
  EXPECT_EQ(t.value("SELECT count(*) FROM messages WHERE text_z IS NULL"), "3");
}

TEST(FreeSpace, CompressesTrimsByKeepAndAnswersTheFigures) {
  struct Case {
    const char* prefs;
    const char* want_partial;  // partial flags of the 93-day-old and the 91-day-old message
  } cases[] = {
      {R"({"keep":"3m"})", "1,0"},
      {R"({"keep":"all"})", "0,0"},
      {nullptr, "0,0"},
  };
  for (const Case& c : cases) {
    TestState t;
    if (c.prefs) t.exec(fmt::format("INSERT INTO settings(key, value) VALUES('prefs', '{}')", c.prefs));
    const std::int64_t now = unix_time_now();
    add_plain(t, 1, now - 93 * 86400);
    // Needs no WHERE, as there is one row so far. It takes that row out of thread t0, which the
    // 91-day-old message then shares with a new one.
    t.exec("UPDATE messages SET message_id='old', thread_id='old'");
    add_plain(t, 1, now - 91 * 86400);
    add_plain(t, 1200, now);  // more than two batches of 500

    auto r = commands::free_space(t.db());
    ASSERT_TRUE(r) << error_text(r.error());
    EXPECT_EQ((*r)["messages"], 1202);
    auto info = commands::storage_info(t.reader());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->dump(), r->dump()) << "storage_info sees the same store";
    EXPECT_EQ(t.value("SELECT count(*) FROM messages WHERE text_z IS NULL"), "0");
    // The two oldest rows, oldest first, so "1,0" means that only the 93-day-old message was
    // trimmed.
    EXPECT_EQ(t.value("SELECT group_concat(partial) FROM (SELECT partial FROM messages ORDER BY date LIMIT 2)"),
              c.want_partial)
        << (c.prefs ? c.prefs : "no prefs");
  }
}

TEST(StorageInfo, EmptyStore) {
  TestState t;
  auto info = commands::storage_info(t.reader());
  ASSERT_TRUE(info) << error_text(info.error());
  EXPECT_EQ((*info)["messages"], 0);
  EXPECT_GT((*info)["bytes"].get<std::int64_t>(), 0);
  EXPECT_EQ(info->begin().key(), "bytes");
}

}  // namespace
}  // namespace tovrel
