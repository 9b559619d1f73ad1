// The backfill of older mail against a private Dovecot: walking a folder down to UID 1, text-only
// and partial downloads, the slot's deadline and its status, and the folders it passes by.
#include "imap/sync/backfill.h"

#include <gtest/gtest.h>

#include <ctime>

#include "db/body_codec.h"
#include "db/folders.h"
#include "db/settings.h"
#include "engine/trim_cutoff.h"
#include "harness/log_capture.h"
#include "harness/sync_fixture.h"
#include "lib/clock.h"

namespace tovrel::imap {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kDay = 86'400;

std::string rfc2822_date(std::int64_t unix_seconds) {
  const std::time_t t = unix_seconds;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char out[64];
  std::strftime(out, sizeof out, "%a, %d %b %Y %H:%M:%S +0000", &tm);
  return out;
}

// A message of exactly `size` bytes (CRLF line ends, so its RFC822.SIZE is `size` too) whose
// text starts with "START" and ends with "END".
std::string sized_message(int n, std::size_t size, std::int64_t date) {
  std::string out = fmt::format(
      "From: Bob <bob@example.org>\r\nTo: alice@example.org\r\nSubject: sized {0}\r\nMessage-ID: <s{0}@example.org>\r\n"
      "Date: {1}\r\n\r\nSTART\r\n",
      n, rfc2822_date(date));
  const std::string tail = "END\r\n";
  std::size_t left = size - out.size() - tail.size();
  const std::string line = std::string(78, 'a') + "\r\n";
  while (left > 2 * line.size()) {
    out += line;
    left -= line.size();
  }
  const std::size_t first = left / 2;
  out += std::string(first - 2, 'b') + "\r\n" + std::string(left - first - 2, 'c') + "\r\n" + tail;
  return out;
}

class Backfill : public SyncTest {
 protected:
  // The state a first sync leaves when it stored nothing below `oldest`.
  void start_below(const std::string& folder, std::uint32_t oldest, std::uint32_t last_uid,
                   const std::string& role = "inbox") {
    const std::uint32_t uidvalidity = server_uidvalidity(folder);
    auto g = db::lock_db(*t.state->db);
    ASSERT_TRUE(db::save_folder_state(g.conn(), 1, folder, role, uidvalidity, last_uid));
    ASSERT_TRUE(db::save_folder_oldest_uid(g.conn(), 1, folder, oldest));
  }

  // A clock the test drives by what is stored makes sense only on the sequential path
  // (`workers` null): with the pipeline, downloads run ahead of the stores that move it.
  void slot(const std::vector<SyncFolder>& folders, const std::function<Clock::time_point()>& now = Clock::now,
            FairPool* workers = &shared_workers()) {
    // As the sync round runs it: the keep period's cutoff, the status, and mail-changed.
    const db::Account a = account();
    const BackfillSlot slot{.now = now,
                            .keep_cutoff = engine::trim_cutoff(t.db()),
                            .progress =
                                [&](std::uint32_t known, std::uint32_t total) {
                                  t.env().set_status(1, "progress", known, total,
                                                     fmt::format("Indexing older mail in {}", a.name));
                                },
                            .workers = workers,
                            .reader = t.state->db_reader.get()};
    auto r = backfill_slot(*session, t.db(), a, folders, memory, slot);
    ASSERT_TRUE(r) << error_text(r.error());
    if (*r) t.env().mail_changed();
  }

  // The `status` events sent so far.
  std::vector<nlohmann::ordered_json> statuses() const {
    std::vector<nlohmann::ordered_json> out;
    for (const auto& [name, payload] : handle->events()) {
      if (name == "status") out.push_back(payload);
    }
    return out;
  }

  // The stored text of the folder's message with this UID.
  std::string stored_text(std::uint32_t uid) {
    auto g = db::lock_db(*t.state->db);
    auto st = g->prepare("SELECT text_z FROM messages WHERE account_id=1 AND folder='INBOX' AND uid=?1");
    EXPECT_TRUE(st);
    if (!st) return "";
    st->bind(1, static_cast<std::int64_t>(uid));
    auto row = st->step();
    EXPECT_TRUE(row && *row) << uid;
    return row && *row ? db::decompress_body(st->column_blob(0)) : "";
  }

  // Rows stored in the folder, read on the reader connection (usable while the slot runs).
  int stored_count(const std::string& folder) {
    auto g = db::lock_db_reader(*t.state->db_reader);
    auto st = g->prepare("SELECT count(*) FROM messages WHERE account_id=1 AND folder=?1");
    if (!st) return -1;
    st->bind(1, folder);
    auto row = st->step();
    return row && *row ? static_cast<int>(st->column_int(0)) : -1;
  }

  BackfillMemory memory;
};

TEST_F(Backfill, OneSlotStoresWhatTheFirstSyncLeftAndCompletesTheFolder) {
  dovecot.write_maildir("alice", "INBOX", imap::numbered(1, 2500));
  synced("INBOX", "inbox");
  ASSERT_EQ(stored_uids("INBOX").front(), 501u);
  handle->clear();

  slot({{"INBOX", "inbox"}});
  const auto uids = stored_uids("INBOX");
  ASSERT_EQ(uids.size(), 2500u);
  EXPECT_EQ(uids.front(), 1u);
  EXPECT_EQ(column("INBOX", 1, "subject"), "message 1");
  EXPECT_EQ(column("INBOX", 1, "partial"), "0");
  EXPECT_EQ(state_of("INBOX", "oldest_uid"), "1");
  EXPECT_EQ(memory.done, (std::set<std::string>{"INBOX"}));
  EXPECT_FALSE(memory.busy);
  EXPECT_FALSE(memory.changed);
  EXPECT_EQ(handle->names(), (std::vector<std::string>{"mail-changed"}));  // no progress status
  EXPECT_EQ(search_rows(), "2500");

  // A complete folder is passed by from now on.
  handle->clear();
  slot({{"INBOX", "inbox"}});
  EXPECT_TRUE(handle->names().empty());
}

struct KeepCase {
  const char* name;
  const char* prefs;
  const char* old_partial;  // the two-year-old message of 100,000 bytes
};

const KeepCase kKeep[] = {
    {"keep_three_months", R"({"keep":"3m"})", "1"},
    {"keep_all", R"({"keep":"all"})", "0"},
};

class BackfillKeep : public Backfill, public ::testing::WithParamInterface<KeepCase> {};

// Old messages (by INTERNALDATE) come as their header and the first 65,536 bytes of text, large
// ones as the header and the first 262,144 bytes; both are marked partial.
TEST_P(BackfillKeep, FetchesOldAndLargeMessagesInPart) {
  const std::int64_t now = unix_time_now();
  const std::int64_t two_years_ago = now - 730 * kDay;
  dovecot.write_maildir("alice", "INBOX",
                        {sized_message(1, 100'000, two_years_ago), sized_message(2, 300'000, now - kDay),
                         sized_message(3, 262'144, now - kDay), imap::test_message(4)});
  set_internal_date("INBOX", "<s1@example.org>", two_years_ago);
  {
    auto g = db::lock_db(*t.state->db);
    ASSERT_TRUE(db::set_setting(g.conn(), "prefs", GetParam().prefs));
  }
  start_below("INBOX", 5, 4);

  // Dovecot reports the file's time as the INTERNALDATE, and the sizes as written.
  ASSERT_TRUE(session->examine("INBOX", false));
  auto summary = session->fetch_summaries(imap::SequenceSet::range(1, 3), {.internal_date = true});
  ASSERT_TRUE(summary) << error_text(summary.error());
  ASSERT_EQ(summary->size(), 3u);
  EXPECT_NEAR(static_cast<double>(summary->at(0).internal_date.value_or(0)), static_cast<double>(two_years_ago), 2.0);
  EXPECT_EQ(summary->at(1).size, 300'000u);
  EXPECT_EQ(summary->at(2).size, 262'144u);

  slot({{"INBOX", "inbox"}});
  ASSERT_EQ(stored_uids("INBOX"), (std::vector<std::uint32_t>{1, 2, 3, 4}));
  const std::string partial = column("INBOX", 1, "partial") + column("INBOX", 2, "partial") +
                              column("INBOX", 3, "partial") + column("INBOX", 4, "partial");
  EXPECT_EQ(partial, std::string(GetParam().old_partial) + "100");

  const std::string old_text = stored_text(1);
  EXPECT_TRUE(old_text.starts_with("START")) << old_text.substr(0, 40);
  EXPECT_EQ(old_text.find("END") != std::string::npos, std::string(GetParam().old_partial) == "0");
  EXPECT_LE(old_text.size(), std::string(GetParam().old_partial) == "1" ? 65'536u : 100'000u);
  EXPECT_EQ(column("INBOX", 1, "date"), std::to_string(two_years_ago));
  EXPECT_EQ(column("INBOX", 1, "subject"), "sized 1");

  const std::string large_text = stored_text(2);
  EXPECT_TRUE(large_text.starts_with("START"));
  EXPECT_EQ(large_text.find("END"), std::string::npos);
  EXPECT_GT(large_text.size(), 200'000u);
  EXPECT_NE(stored_text(3).find("END"), std::string::npos);  // whole at exactly 262,144 bytes
  EXPECT_EQ(state_of("INBOX", "oldest_uid"), "1");
}

INSTANTIATE_TEST_SUITE_P(Engine, BackfillKeep, ::testing::ValuesIn(kKeep),
                         [](const auto& info) { return std::string(info.param.name); });

// The slot's clock passes its 25 s once 200 messages are stored: the slot stops before the
// window's third chunk of 100 (UIDs 300 down to 201), reports progress and stays busy; the
// next slot goes on from there. (Sequential, so that the clock moves between chunks.)
TEST_F(Backfill, TheDeadlineStopsTheSlotAndTheNextOneGoesOn) {
  dovecot.write_maildir("alice", "INBOX", imap::numbered(1, 600));
  start_below("INBOX", 501, 600);
  testing::LogCapture log;
  const Clock::time_point base = Clock::now();
  memory.notice_at = base + 10s;  // announced 16 s before the slot ends
  slot(
      {{"INBOX", "inbox"}}, [&] { return base + (stored_count("INBOX") >= 200 ? 26s : 0s); }, nullptr);
  EXPECT_NE(log.text().find("[INFO] account 1: backfill slot 26000 ms (still busy=true)"), std::string::npos)
      << log.text();

  // The next chunk's download goes out while a chunk's answer is read, so the one already out
  // when the time ran out (at 200 stored) is stored too: whole chunks, from the top down.
  EXPECT_EQ(stored_uids("INBOX").size(), 300u);
  EXPECT_EQ(stored_uids("INBOX").front(), 201u);
  EXPECT_EQ(state_of("INBOX", "oldest_uid"), "201");
  EXPECT_TRUE(memory.busy);
  EXPECT_TRUE(memory.done.empty());
  const auto status = statuses();
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(status[0].dump(),
            R"({"acc":1,"state":"progress","done":300,"total":600,"message":"Indexing older mail in Work"})");
  // Stored mail is announced at most every 20 s while the backfill stays busy.
  EXPECT_TRUE(memory.changed);
  EXPECT_EQ(handle->names(), (std::vector<std::string>{"status"}));

  handle->clear();
  slot({{"INBOX", "inbox"}});
  const auto uids = stored_uids("INBOX");
  ASSERT_EQ(uids.size(), 500u);
  EXPECT_EQ(uids.front(), 1u);
  EXPECT_EQ(state_of("INBOX", "oldest_uid"), "1");
  EXPECT_FALSE(memory.busy);
  EXPECT_EQ(handle->names(), (std::vector<std::string>{"mail-changed"}));  // the finishing slot tells at once
}

// With the pipeline the deadline still falls between chunks: the chunks downloaded before it
// are stored whole, oldest_uid is the lowest UID they reached, and the next slot goes on from
// there without a gap or a second copy. The clock passes the slot's 25 s at its ninth reading
// (the slot reads it five times before its first chunk and once a chunk), so the stop does not
// depend on how far the downloads ran ahead of the writer.
TEST_F(Backfill, APipelinedSlotStopsAtTheDeadlineWithTheStateItsStoredChunksCover) {
  dovecot.write_maildir("alice", "INBOX", imap::numbered(1, 1000));
  start_below("INBOX", 901, 1000);
  const Clock::time_point base = Clock::now();
  int readings = 0;
  slot({{"INBOX", "inbox"}}, [&] { return base + (++readings > 8 ? 26s : 0s); });
  const auto first = stored_uids("INBOX");
  ASSERT_GE(first.size(), 200u);
  ASSERT_LT(first.size(), 900u);  // the deadline came before the window's end
  EXPECT_EQ(first.size() % 100, 0u);
  EXPECT_EQ(first.back(), 900u);
  EXPECT_EQ(first.front() + first.size(), 901u);  // no gap
  EXPECT_EQ(state_of("INBOX", "oldest_uid"), std::to_string(first.front()));
  EXPECT_TRUE(memory.busy);
  const auto status = statuses();
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(status[0]["done"], first.size());

  slot({{"INBOX", "inbox"}});
  const auto uids = stored_uids("INBOX");
  ASSERT_EQ(uids.size(), 900u);
  EXPECT_EQ(uids.front(), 1u);
  EXPECT_EQ(search_rows(), "900");
  EXPECT_EQ(state_of("INBOX", "oldest_uid"), "1");
  EXPECT_FALSE(memory.busy);
}

// Windows of 1000 UIDs below the lowest one reached; the lowest UID reached is kept after each.
TEST_F(Backfill, TheFolderIsWalkedDownInWindowsOf1000) {
  dovecot.write_maildir("alice", "INBOX", imap::numbered(1, 1300));
  start_below("INBOX", 1201, 1300);
  const Clock::time_point base = Clock::now();
  slot(
      {{"INBOX", "inbox"}}, [&] { return base + (stored_count("INBOX") >= 1000 ? 26s : 0s); }, nullptr);
  EXPECT_EQ(stored_uids("INBOX").size(), 1000u);
  EXPECT_EQ(stored_uids("INBOX").front(), 201u);
  EXPECT_EQ(state_of("INBOX", "oldest_uid"), "201");
  EXPECT_TRUE(memory.busy);

  slot({{"INBOX", "inbox"}});
  EXPECT_EQ(stored_uids("INBOX").size(), 1200u);
  EXPECT_EQ(state_of("INBOX", "oldest_uid"), "1");
}

TEST_F(Backfill, OlderMailStoredInAnotherFolderIsCopied) {
  dovecot.deliver("alice", "INBOX", imap::test_message(1));
  synced("INBOX", "inbox");
  dovecot.deliver("alice", "Archive", imap::test_message(1));
  dovecot.deliver("alice", "Archive", imap::test_message(2));
  start_below("Archive", 3, 2, "archive");
  slot({{"Archive", "archive"}});
  EXPECT_EQ(stored_uids("Archive"), (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(column("Archive", 1, "text_z"), column("INBOX", 1, "text_z"));
  EXPECT_EQ(column("Archive", 1, "role"), "archive");
  EXPECT_EQ(search_rows(), "2");  // INBOX 1 and Archive 2; the copy has none of its own
  EXPECT_EQ(handle->names(), (std::vector<std::string>{"mail-changed"}));
}

// The second window's summaries travel behind the first window's downloads; what they name
// that the account holds already is copied there too.
TEST_F(Backfill, OlderMailStoredInAnotherFolderIsCopiedInEveryWindow) {
  dovecot.deliver("alice", "INBOX", imap::test_message(5));
  dovecot.deliver("alice", "INBOX", imap::test_message(1150));
  synced("INBOX", "inbox");
  dovecot.write_maildir("alice", "Archive", imap::numbered(1, 1200));
  start_below("Archive", 1201, 1200, "archive");
  slot({{"Archive", "archive"}});
  const auto uids = stored_uids("Archive");
  ASSERT_EQ(uids.size(), 1200u);
  EXPECT_EQ(uids.front(), 1u);
  EXPECT_EQ(state_of("Archive", "oldest_uid"), "1");
  EXPECT_EQ(column("Archive", 5, "text_z"), column("INBOX", 1, "text_z"));
  EXPECT_EQ(column("Archive", 1150, "text_z"), column("INBOX", 2, "text_z"));
  EXPECT_EQ(column("Archive", 6, "subject"), "message 6");
  EXPECT_EQ(search_rows(), "1200");  // the two copies have none of their own
}

// A folder without a usable state (never synchronised, or out of step with its UIDVALIDITY)
// stops the slot with work left: progress 0 of the server's EXISTS, and the folders after it
// wait for the next slot.
struct UnusableStateCase {
  const char* name;
  bool stored_state;  // false: no state at all
};

const UnusableStateCase kUnusableStates[] = {{"no_state_yet", false}, {"other_uidvalidity", true}};

class BackfillUnusableState : public Backfill, public ::testing::WithParamInterface<UnusableStateCase> {};

TEST_P(BackfillUnusableState, StopsTheSlotWithWorkLeft) {
  dovecot.write_maildir("alice", "INBOX", imap::numbered(1, 2));
  dovecot.deliver("alice", "Archive", imap::test_message(3));
  synced("Archive", "archive");
  if (GetParam().stored_state) {
    const std::uint32_t other = server_uidvalidity("INBOX") + 1;
    auto g = db::lock_db(*t.state->db);
    ASSERT_TRUE(db::save_folder_state(g.conn(), 1, "INBOX", "inbox", other, 2));
  }
  handle->clear();

  slot({{"INBOX", "inbox"}, {"Archive", "archive"}});
  EXPECT_TRUE(memory.busy);
  EXPECT_TRUE(memory.done.empty()) << "the archive waits for the next slot";
  EXPECT_TRUE(stored_uids("INBOX").empty());
  const auto status = statuses();
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(status[0].dump(),
            R"({"acc":1,"state":"progress","done":0,"total":2,"message":"Indexing older mail in Work"})");
}

INSTANTIATE_TEST_SUITE_P(Engine, BackfillUnusableState, ::testing::ValuesIn(kUnusableStates),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Backfill, CompleteAndEmptyFoldersJoinTheDoneSet) {
  dovecot.write_maildir("alice", "INBOX", imap::numbered(1, 3));
  start_below("INBOX", 1, 3);  // complete: nothing below UID 1
  {
    const std::uint32_t uidvalidity = server_uidvalidity("Archive");
    auto g = db::lock_db(*t.state->db);
    ASSERT_TRUE(db::save_folder_state(g.conn(), 1, "Archive", "archive", uidvalidity, 0));  // nothing stored
  }
  slot({{"INBOX", "inbox"}, {"Archive", "archive"}});
  EXPECT_EQ(memory.done, (std::set<std::string>{"Archive", "INBOX"}));
  EXPECT_FALSE(memory.busy);
  EXPECT_TRUE(stored_uids("INBOX").empty());  // the complete folder was not looked at
  EXPECT_EQ(state_of("Archive", "oldest_uid"), "1");
  EXPECT_TRUE(handle->names().empty());
}

}  // namespace
}  // namespace tovrel::imap
