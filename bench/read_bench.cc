// Read-side figures, run on demand:
//   read_bench [--store DIR] [--messages N] [--seed S] [--runs N] [--corpus-count N] [--no-corpus]
//
// 1. The generated store of generated_store.h with --messages stored copies (1,000,000),
//    written through the program's own storage in a child process. With --store the store
//    is kept in DIR and reused when it is already there (page_bench uses it too).
// 2. On that store, through the commands as the page calls them (the reader connection, the
//    JSON answer), p50 and p95 of --runs calls after one warm-up call: list_conversations of
//    the inbox (100 rows; also per account and the other views), one-word searches over all
//    mail (a word in about 1 % of the messages, and a rarer and a commoner one), get_counts,
//    get_thread of a 50-message conversation; then this process's peak RSS.
// 3. On the parse benchmark's corpus (--corpus-count messages, 20,000, from
//    bench/corpus/make_maildir.py), stored by parse and store as synchronisation does: our
//    search of one word and our inbox list (100 rows) next to `notmuch search --limit=100`
//    of the same word and of tag:inbox on the same files, as p50 and the ratio.
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "commands/get_counts.h"
#include "commands/get_thread.h"
#include "commands/json_shapes.h"
#include "commands/list_conversations.h"
#include "convs/conv_list.h"
#include "convs/thread_view.h"
#include "db/handle.h"
#include "db/messages.h"
#include "db/migrations.h"
#include "fail.h"
#include "generated_store.h"
#include "lib/clock.h"
#include "measure.h"
#include "parse/message.h"

using namespace tovrel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kAccounts = bench::kStoreAccounts;
using bench::store_word;

using bench::check;
using bench::die;

// ---- timing ----

struct Timing {
  double p50_ms = 0, p95_ms = 0, first_ms = 0;
  double cpu_p50_ms = 0;  // this thread's CPU time: what the call costs without the machine's other load
};

double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

Timing time_runs(int runs, const std::function<void()>& call) {
  std::vector<double> wall, cpu;
  auto once = [&] {
    const auto t = Clock::now();
    const double c = thread_cpu_ms();
    call();
    cpu.push_back(thread_cpu_ms() - c);
    wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
  };
  once();
  Timing out;
  out.first_ms = wall.front();
  wall.clear();
  cpu.clear();
  for (int i = 0; i < runs; ++i) once();
  std::sort(wall.begin(), wall.end());
  std::sort(cpu.begin(), cpu.end());
  out.p50_ms = wall[wall.size() / 2];
  out.p95_ms = wall[std::min(wall.size() - 1, wall.size() * 95 / 100)];
  out.cpu_p50_ms = cpu[cpu.size() / 2];
  return out;
}

void print_row(const std::string& what, const Timing& t, const std::string& goal = "") {
  std::printf("  %-56s p50 %7.2f ms  p95 %7.2f ms  cpu p50 %7.2f ms  first %7.2f ms  %s\n", what.c_str(), t.p50_ms,
              t.p95_ms, t.cpu_p50_ms, t.first_ms, goal.c_str());
}

// A command's answer, or the bench's end.
JsonText answer(Result<JsonText> r, const char* what) { return check(std::move(r), what); }

// An answer read back, for the figures' labels (outside the timed calls).
nlohmann::ordered_json tree(const JsonText& answer) { return nlohmann::ordered_json::parse(answer.text); }

std::int64_t count_matches(db::DbHandle& reader, const std::string& word) {
  auto g = db::lock_db_reader(reader);
  auto st = check(g->prepare("SELECT count(*) FROM msg_fts WHERE msg_fts MATCH ?1"), "count");
  st.bind(1, "\"" + word + "\"*");
  check(st.step(), "count");
  return st.column_int(0);
}

void bench_store(db::DbHandle& reader, db::DbHandle& writer, int runs) {
  std::printf("\nlist_conversations (100 rows, the command's JSON answer):\n");
  const char* views[] = {"inbox", "snoozed", "done", "sent", "spam", "trash", "pinned", "drafts", "f:1:Label3"};
  for (const char* view : views) {
    JsonText last;
    const Timing t = time_runs(
        runs, [&] { last = answer(commands::list_conversations(reader, view, std::nullopt, "", 100), "list"); });
    print_row(fmt::format("{} (total {}{})", view, tree(last)["total"].get<std::int64_t>(),
                          tree(last)["exact"].get<bool>() ? "" : "+"),
              t, std::string(view) == "inbox" ? "goal: p50 under 10 ms" : "");
  }
  {
    // Beside the command (the rows and the streaming writer): the rows alone, and the rows
    // with the answer written as before, a tree built and dumped.
    const auto rows = [&] {
      auto g = db::lock_db_reader(reader);
      return check(convs::build_conv_list(g.conn(), "inbox", std::nullopt, "", 100, unix_time_now()), "list");
    };
    print_row("inbox: the rows alone", time_runs(runs, [&] { rows(); }));
    print_row("inbox: the rows, a tree and dump() (as it was written)", time_runs(runs, [&] {
                commands::conv_list_json(rows()).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
              }));
  }
  for (std::int64_t account = 1; account <= kAccounts; ++account) {
    JsonText last;
    const Timing t = time_runs(
        runs, [&] { last = answer(commands::list_conversations(reader, "inbox", account, "", 100), "list"); });
    print_row(fmt::format("inbox of account {} (total {})", account, tree(last)["total"].get<std::int64_t>()), t);
  }
  {
    JsonText last;
    const Timing t = time_runs(runs, [&] {
      last = answer(commands::list_conversations(reader, "inbox", std::nullopt, "is:unread", 100), "list");
    });
    print_row(fmt::format("inbox, is:unread (total {})", tree(last)["total"].get<std::int64_t>()), t);
  }

  std::printf("\none-word search over all mail (100 rows):\n");
  const std::pair<int, const char*> words[] = {
      {570, "about 1 % of the messages"}, {5000, "a rarer word"}, {60, "about 10 %"}, {9, "about 45 %"}};
  for (const auto& [rank, about] : words) {
    const std::string word = store_word(rank);
    JsonText last;
    const Timing t = time_runs(
        runs, [&] { last = answer(commands::list_conversations(reader, "inbox", std::nullopt, word, 100), "search"); });
    print_row(fmt::format("\"{}\", {} messages ({}), total {}", word, count_matches(reader, word), about,
                          tree(last)["total"].get<std::int64_t>()),
              t,
              rank == 570  ? "goal: p50 under 50 ms"
              : rank == 60 ? "goal: p50 under 100 ms"
              : rank == 9  ? "goal: p50 under 250 ms"
                           : "");
  }
  {
    // Two words of about 45 % each: the messages holding both.
    const std::string both = store_word(8) + " " + store_word(10);
    JsonText last;
    const Timing t = time_runs(
        runs, [&] { last = answer(commands::list_conversations(reader, "inbox", std::nullopt, both, 100), "search"); });
    print_row(fmt::format("\"{}\", two words, total {}", both, tree(last)["total"].get<std::int64_t>()), t,
              "goal: p50 under 250 ms");
  }
  for (int rank : {60, 9}) {
    // The first search after each change to the store: a flag changed and changed back between
    // the calls, as a sync or an action would change one.
    const std::string word = store_word(rank);
    JsonText last;
    const Timing t = time_runs(runs, [&] {
      {
        auto g = db::lock_db(writer);
        for (int i = 0; i < 2; ++i)  // and back again, so the store stays as it was
          check(g->exec("UPDATE messages SET flagged=1-flagged WHERE id=(SELECT max(id) FROM messages)"), "change");
      }
      last = answer(commands::list_conversations(reader, "inbox", std::nullopt, word, 100), "search");
    });
    print_row(
        fmt::format("\"{}\" after each change to the store, total {}", word, tree(last)["total"].get<std::int64_t>()),
        t);
  }

  std::printf("\nget_counts and get_thread:\n");
  print_row("get_counts", time_runs(runs, [&] { answer(commands::get_counts(reader, std::nullopt), "counts"); }),
            "goal: under 10 ms");
  print_row("get_counts of account 2", time_runs(runs, [&] { answer(commands::get_counts(reader, 2), "counts"); }));
  std::string big;
  {
    auto g = db::lock_db_reader(reader);
    auto st = check(
        g->prepare("SELECT account_id || ':' || thread_id FROM messages WHERE message_id='c0m0@bench.example'"), "big");
    if (!check(st.step(), "big")) die("no 50-message conversation");
    big = st.column_text(0);
  }
  JsonText thread;
  const Timing t = time_runs(runs, [&] { thread = answer(commands::get_thread(reader, big), "thread"); });
  print_row(fmt::format("get_thread ({} messages)", tree(thread)["messages"].size()), t, "goal: under 10 ms");
  const auto rows = [&] {
    auto g = db::lock_db_reader(reader);
    return check(convs::load_thread(g.conn(), big, {}, false, unix_time_now()), "thread");
  };
  print_row("get_thread: the messages alone", time_runs(runs, [&] { rows(); }));
  print_row("get_thread: the messages, a tree and dump() (as it was written)", time_runs(runs, [&] {
              commands::thread_view_json(rows()).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
            }));
}

// ---- the corpus next to notmuch ----

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void store_corpus(const fs::path& maildir, const fs::path& db_path) {
  auto writer = check(db::open_writer(db_path), "open");
  auto guard = db::lock_db(*writer);
  check(db::prepare_schema(guard.conn()), "schema");
  check(guard->exec("INSERT INTO accounts(id, name, email) VALUES(1, 'Bench', 'bench@example.org')"), "account");
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(maildir / "cur")) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  std::int64_t uid = 0;
  check(
      db::in_transaction(
          guard.conn(), db::Transaction::Mode::kDeferred,
          [&]() -> Result<void> {
            for (const fs::path& f : files) {
              auto m = parse::parse_message(read_file(f), parse::ParseOptions{.fallback_date = 1});
              if (!m) continue;
              const std::string name = f.filename().string();
              const bool seen =
                  name.find(":2,") != std::string::npos && name.substr(name.find(":2,")).find('S') != std::string::npos;
              TOVREL_TRY(db::store_message(
                  guard.conn(), {.account_id = 1, .folder = "INBOX", .role = "inbox", .uid = ++uid, .seen = seen}, *m));
            }
            return {};
          }),
      "store corpus");
  check(guard->exec("ANALYZE"), "analyze");
}

double notmuch_p50(const fs::path& config, const std::string& query, int runs) {
  std::vector<double> s;
  for (int i = 0; i <= runs; ++i) {
    const bench::CommandRun r =
        bench::run_command({"notmuch", "--config=" + config.string(), "search", "--limit=100", query}, {}, true);
    if (!r.ok) die("notmuch search failed");
    if (i > 0) s.push_back(r.seconds * 1000);  // the first run warms the caches
  }
  std::sort(s.begin(), s.end());
  return s[s.size() / 2];
}

void bench_corpus(const fs::path& work, int count, int runs) {
  const fs::path maildir = work / "corpus";
  std::printf("\ncorpus: generating %d messages...\n", count);
  std::fflush(stdout);
  const bench::CommandRun gen =
      bench::run_command({"/usr/bin/python3", TOVREL_SOURCE_DIR "/bench/corpus/make_maildir.py", maildir.string(),
                          "--count", std::to_string(count), "--seed", "1"});
  if (!gen.ok) die("the corpus generator failed");
  fs::create_directories(work / "corpus-store");
  store_corpus(maildir, work / "corpus-store" / "mail.db");
  const fs::path config = work / "notmuch-config";
  std::ofstream(config) << "[database]\npath=" << maildir.string()
                        << "\n[user]\nname=Bench\nprimary_email=bench@example.org\n"
                           "[new]\ntags=unread;inbox;\nignore=\n[maildir]\nsynchronize_flags=true\n";
  if (!bench::run_command({"notmuch", "--config=" + config.string(), "new", "--quiet"}, {}, true).ok)
    die("notmuch new failed");

  auto reader = check(db::open_reader(work / "corpus-store" / "mail.db"), "reader");
  std::printf("%-40s %12s %12s %10s\n", "  query (100 threads)", "tovrel p50", "notmuch p50", "ratio");
  for (const std::string word : {"invoice", "budget"}) {
    JsonText last;
    const Timing ours = time_runs(runs, [&] {
      last = answer(commands::list_conversations(*reader, "inbox", std::nullopt, word, 100), "search");
    });
    const double theirs = notmuch_p50(config, word, runs);
    std::printf("  %-38s %9.2f ms %9.2f ms %9.1fx\n",
                fmt::format("\"{}\" (ours: {} conversations)", word, tree(last)["total"].get<std::int64_t>()).c_str(),
                ours.p50_ms, theirs, theirs / ours.p50_ms);
  }
  JsonText inbox;
  const Timing ours = time_runs(
      runs, [&] { inbox = answer(commands::list_conversations(*reader, "inbox", std::nullopt, "", 100), "inbox"); });
  const double theirs = notmuch_p50(config, "tag:inbox", runs);
  std::printf("  %-38s %9.2f ms %9.2f ms %9.1fx\n",
              fmt::format("inbox / tag:inbox (ours: {})", tree(inbox)["total"].get<std::int64_t>()).c_str(),
              ours.p50_ms, theirs, theirs / ours.p50_ms);
  std::printf(
      "  notmuch is timed as a process: its start and database open are in its figures; a search\n"
      "  that matches nothing takes %.2f ms\n",
      notmuch_p50(config, "id:no-such-message@nowhere", runs));
}

}  // namespace

int main(int argc, char** argv) {
  bench::StoreOptions store;
  int runs = 30, corpus_count = 20'000;
  bool corpus = true;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) die(a + " needs a value");
      return argv[++i];
    };
    if (bench::take_store_option(store, argc, argv, i)) continue;
    if (a == "--runs")
      runs = std::max(1, std::stoi(value()));
    else if (a == "--corpus-count")
      corpus_count = std::stoi(value());
    else if (a == "--no-corpus")
      corpus = false;
    else
      die("unknown argument " + a);
  }

  char tmpl[] = "/tmp/tovrel-read-bench-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) die("mkdtemp failed");
  const fs::path work = tmpl;
  const fs::path dir = store.dir.value_or(work / "store");
  fs::create_directories(dir);
  const fs::path db_path = dir / "mail.db";

  bench::ensure_generated_store(db_path, store.messages, store.seed);

  std::printf("load average before the runs: %s (%ld cores)\n", bench::load_average().c_str(),
              sysconf(_SC_NPROCESSORS_ONLN));
  bench::reset_peak_rss();
  {
    // The program's own order: the writer prepares the schema, then the reader opens.
    auto writer = check(db::open_writer(db_path), "writer");
    {
      auto g = db::lock_db(*writer);
      check(db::prepare_schema(g.conn()), "schema");
    }
    auto reader = check(db::open_reader(db_path), "reader");
    bench_store(*reader, *writer, runs);
  }
  std::printf("\nbenchmark process peak RSS: %.1f MB (goal: under 200 MB); load average after the runs: %s\n",
              bench::peak_rss_kb() / 1024.0, bench::load_average().c_str());

  if (corpus) bench_corpus(work, corpus_count, std::min(runs, 20));

  std::error_code ec;
  fs::remove_all(work, ec);
  return 0;
}
