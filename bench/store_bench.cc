// Store figures, run on demand:
//   - open and migrate a store holding 100,000 messages, as the first start after an upgrade
//     from a store of the base script alone (msg_refs fill, late indexes, summary fill), and
//     as every later start on the same store;
//   - the cost of the summary triggers per stored message: 100,000 inserts in batches of 25,
//     with and without the triggers.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include <fmt/format.h>

#include "db/handle.h"
#include "db/migrations.h"
#include "db/schema.h"

using namespace tovrel;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kMessages = 100'000;
constexpr int kBatch = 25;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

void check(const Result<void>& r, const char* what) {
  if (!r) {
    std::fprintf(stderr, "%s: %s\n", what, error_text(r.error()).c_str());
    std::exit(1);
  }
}

// Inserts `count` messages in transactions of kBatch: 4 accounts, conversations of 1 to 8
// messages with References chains, a mix of roles, flags and senders.
void insert_messages(db::Connection& conn, int count, unsigned seed) {
  // mt19937 gives the same numbers for the same seed, so both passes of bench_triggers store
  // identical rows and differ in the triggers alone.
  std::mt19937 rng(seed);
  const char* roles[] = {"inbox", "inbox", "inbox", "archive", "archive", "sent", "trash", "junk", "other"};
  auto st = conn.prepare(
                    "INSERT INTO messages(account_id, folder, role, uid, message_id, thread_id, in_reply_to, "
                    "refs, from_name, from_email, subject, date, snippet, body_text, seen, flagged, "
                    "has_attach, created) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, "
                    "?15, ?16, ?17, ?18)")
                .value();
  int thread = 0, left_in_thread = 0;
  std::string refs, last_id;
  // 100,000 messages make 4,000 transactions; a count that is no multiple of kBatch ends with a
  // shorter one, so 30 gives 25 and 5.
  for (int i = 0; i < count; i += kBatch) {
    check(conn.exec("BEGIN"), "begin");
    for (int j = i; j < std::min(count, i + kBatch); ++j) {
      // The counter lives outside the batch loop, so a conversation can run on across a COMMIT.
      // Clearing both strings gives its first message an empty in_reply_to and refs.
      if (left_in_thread == 0) {
        ++thread;
        left_in_thread = 1 + static_cast<int>(rng() % 8);
        refs.clear();
        last_id.clear();
      }
      --left_in_thread;
      // Taken from the conversation and not from the message, so a conversation never spans two
      // accounts: thread 5 goes to account 2.
      const int account = 1 + thread % 4;
      const std::string mid = fmt::format("{}.{}@bench.example.org", j, seed);
      const char* role = roles[rng() % 9];
      // The role doubles as the folder name. j + 1 gives each row of a run a UID of its own, and
      // the dates rise by a minute per message.
      st.bind(1, account)
          .bind(2, role)
          .bind(3, role)
          .bind(4, j + 1)
          .bind(5, mid)
          .bind(6, fmt::format("t{}", thread))
          .bind(7, last_id)
          .bind(8, refs)
          .bind(9, fmt::format("Sender {}", rng() % 500))
          .bind(10, fmt::format("sender{}@example.net", rng() % 500))
          .bind(11, fmt::format("Subject of conversation {}", thread))
          .bind(12, 1'600'000'000 + j * 60)
          .bind(13, "A snippet of the message text as the list shows it")
          .bind(14, "Body text of the message, long enough to be like a short real mail.")
          .bind(15, static_cast<int>(rng() % 3 != 0))
          .bind(16, static_cast<int>(rng() % 20 == 0))
          .bind(17, static_cast<int>(rng() % 10 == 0))
          .bind(18, 1'700'000'000);
      check(st.run(), "insert");
      // Extended after the insert, so a message names its ancestors and not itself: the third one
      // carries "id1 id2" as refs and id2 as in_reply_to.
      refs += (refs.empty() ? "" : " ") + mid;
      last_id = mid;
    }
    check(conn.exec("COMMIT"), "commit");
  }
}

void add_accounts(db::Connection& conn) {
  check(conn.exec("INSERT INTO accounts(id, email) VALUES(1, 'a@example.org'), (2, 'b@example.org'), "
                  "(3, 'c@example.org'), (4, 'd@example.org')"),
        "accounts");
}

void bench_open_and_migrate(const std::filesystem::path& dir) {
  const auto path = dir / "migrate.db";
  {
    // Built through a plain connection with the base script and the missing columns alone, which
    // leaves the rest to prepare_schema in the timed part. The connection closes with this block,
    // before the clock starts.
    auto conn = db::Connection::open(path, db::Connection::OpenMode::kReadWriteCreate).value();
    check(conn.exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL"), "pragmas");
    check(db::create_base_schema(conn), "base schema");
    check(db::add_missing_columns(conn), "columns");
    add_accounts(conn);
    insert_messages(conn, kMessages, 1);
  }
  auto t = Clock::now();
  {
    // The block ends before the clock is read, so the figure includes releasing the guard and both
    // handles.
    auto writer = db::open_writer(path).value();
    auto guard = db::lock_db(*writer);
    check(db::prepare_schema(guard.conn()), "migrate");
    auto reader = db::open_reader(path).value();
  }
  const double upgrade = ms_since(t);

  t = Clock::now();
  {
    auto writer = db::open_writer(path).value();
    auto guard = db::lock_db(*writer);
    check(db::prepare_schema(guard.conn()), "reopen");
    auto reader = db::open_reader(path).value();
  }
  const double again = ms_since(t);
  std::printf("open and migrate, %d messages: first start after upgrade %.1f ms, later start %.1f ms\n", kMessages,
              upgrade, again);
}

void bench_triggers(const std::filesystem::path& dir) {
  double per_message[2];
  // The loop value is also the index: per_message[1] is the run with triggers, [0] the one
  // without. Each has a database file of its own.
  for (int with = 1; with >= 0; --with) {
    const auto path = dir / fmt::format("triggers{}.db", with);
    auto writer = db::open_writer(path).value();
    auto guard = db::lock_db(*writer);
    check(db::prepare_schema(guard.conn()), "schema");
    add_accounts(guard.conn());
    // prepare_schema has just made the triggers. Without IF EXISTS a missing name is an error, so
    // a renamed trigger stops the bench instead of spoiling the comparison.
    if (!with)
      check(guard->exec("DROP TRIGGER ts_ins; DROP TRIGGER ts_upd; DROP TRIGGER ts_move; DROP TRIGGER ts_del"), "drop");
    auto t = Clock::now();
    insert_messages(guard.conn(), kMessages, 2);
    const double ms = ms_since(t);
    per_message[with] = ms * 1000.0 / kMessages;
    std::printf("%d inserts in batches of %d %s the summary triggers: %.1f ms (%.1f us per message)\n", kMessages,
                kBatch, with ? "with" : "without", ms, per_message[with]);
  }
  std::printf("summary triggers cost %.1f us per stored message\n", per_message[1] - per_message[0]);
}

}  // namespace

int main() {
  // mkdtemp writes over the six X's in place, so it needs a mutable string, and dir may be taken
  // from it only after the call.
  std::string tmpl = (std::filesystem::temp_directory_path() / "tovrel-bench-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) return 1;
  const std::filesystem::path dir = tmpl;
  bench_open_and_migrate(dir);
  bench_triggers(dir);
  std::filesystem::remove_all(dir);
  return 0;
}
