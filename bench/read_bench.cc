// Read-side figures, run on demand:
//   read_bench [--store DIR] [--messages N] [--seed S] [--runs N] [--corpus-count N] [--no-corpus]
//
// 1. A store of --messages stored copies (1,000,000) in about 30 % as many conversations over
//    3 accounts, generated straight into the store through the program's own storage
//    (db::store_message: threading, search rows, compressed bodies, the summary triggers),
//    in a child process so that its memory is its own. Conversations are in the inbox (15 %),
//    archived (55 %), sent only, in junk, in the trash or in a label, with Gmail-style label
//    copies of 8 % of the messages, starred and unread ones, running snoozes and wake-ups,
//    twenty 50-message conversations, drafts and outbox rows. Bodies draw words from a Zipf
//    vocabulary, so a word's rank sets how many messages hold it. With --store the store is
//    kept in DIR and reused when it is already there.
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
#include <time.h>
#include <sys/wait.h>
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
#include <type_traits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "commands/get_counts.h"
#include "commands/get_thread.h"
#include "commands/list_conversations.h"
#include "db/accounts.h"
#include "db/handle.h"
#include "db/messages.h"
#include "db/migrations.h"
#include "drafts/draft.h"
#include "lib/clock.h"
#include "measure.h"
#include "parse/message.h"

using namespace tovrel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "read_bench: %s\n", what.c_str());
  std::exit(1);
}

template <class T>
T check(Result<T> r, const char* what) {
  if (!r) die(std::string(what) + ": " + error_text(r.error()));
  if constexpr (!std::is_void_v<T>) return std::move(*r);
}

// ---- the generated store ----

constexpr int kAccounts = 3;
constexpr int kVocabulary = 20'000;
constexpr int kBigConversations = 20;
constexpr int kBigSize = 50;
constexpr std::int64_t kStart = 1'550'000'000;     // early 2019
constexpr std::int64_t kSpan = 5LL * 365 * 86400;  // five years of mail

// A pronounceable word for each vocabulary rank, the same for every run.
std::string word_of(int rank) {
  static const char* syllables[] = {"ka", "lo", "mi", "ne", "su", "ta", "ri", "po", "de", "va",
                                    "zu", "be", "fo", "gi", "ha", "ju", "xe", "qui", "wo", "yl"};
  std::string w;
  int n = rank + 20;
  while (n > 0) {
    w += syllables[n % 20];
    n /= 20;
  }
  return w + "n";
}

struct Generator {
  std::mt19937_64 rng;
  std::vector<double> zipf_cdf;

  explicit Generator(unsigned seed) : rng(seed) {
    zipf_cdf.resize(kVocabulary);
    double sum = 0;
    for (int r = 0; r < kVocabulary; ++r) zipf_cdf[r] = (sum += 1.0 / (r + 1));
    for (double& c : zipf_cdf) c /= sum;
  }
  double uniform() { return std::uniform_real_distribution<double>(0, 1)(rng); }
  int below(int n) { return static_cast<int>(rng() % static_cast<std::uint64_t>(n)); }
  std::string word() {
    const double u = uniform();
    return word_of(static_cast<int>(std::lower_bound(zipf_cdf.begin(), zipf_cdf.end(), u) - zipf_cdf.begin()));
  }
  std::string words(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
      if (i > 0) out += ' ';
      out += word();
    }
    return out;
  }
  // About 2.8 messages on average: with label copies, about 3.4 stored rows per conversation.
  int conversation_size() {
    const double u = uniform();
    if (u < 0.42) return 1;
    if (u < 0.62) return 2;
    if (u < 0.75) return 3;
    if (u < 0.85) return 4;
    if (u < 0.97) return 5 + below(4);
    return 9 + below(12);
  }
};

enum class Kind { kInbox, kArchive, kSentOnly, kJunk, kTrash, kLabel };

Kind kind_of(double u) {
  if (u < 0.15) return Kind::kInbox;
  if (u < 0.70) return Kind::kArchive;
  if (u < 0.78) return Kind::kSentOnly;
  if (u < 0.83) return Kind::kJunk;
  if (u < 0.88) return Kind::kTrash;
  return Kind::kLabel;
}

struct PlannedMessage {
  std::int64_t date;
  int conversation;
  int index;  // within its conversation
};

struct Conversation {
  int account;
  Kind kind;
  int size;
  std::int64_t first_date;
  bool flagged;
  int label;
};

std::string own_address(int account) { return fmt::format("me{}@bench.example", account); }

// Writes the store; runs in the child.
void generate_store(const fs::path& db_path, int total_messages, unsigned seed) {
  Generator g(seed);
  auto writer = check(db::open_writer(db_path), "open");
  {
    auto guard = db::lock_db(*writer);
    check(db::prepare_schema(guard.conn()), "schema");
    for (int a = 1; a <= kAccounts; ++a) {
      db::Account account;
      account.name = fmt::format("Account {}", a);
      account.email = own_address(a);
      check(db::save_account_row(guard.conn(), account), "account");
    }
  }

  // Plan conversations until their messages and label copies reach the total.
  std::vector<Conversation> convs;
  double rows = 0;  // expected stored rows, label copies included
  while (rows < total_messages) {
    Conversation c;
    c.account = 1 + g.below(kAccounts);
    c.kind = convs.size() < kBigConversations ? (convs.size() % 2 == 0 ? Kind::kInbox : Kind::kArchive)
                                              : kind_of(g.uniform());
    c.size = convs.size() < kBigConversations ? kBigSize : g.conversation_size();
    c.first_date = kStart + static_cast<std::int64_t>(g.uniform() * kSpan);
    c.flagged = g.uniform() < 0.03;
    c.label = g.below(20);
    convs.push_back(c);
    rows += c.size * (c.kind == Kind::kLabel ? 2.0 : 1.08);
  }
  std::vector<PlannedMessage> plan;
  for (int c = 0; c < static_cast<int>(convs.size()); ++c) {
    for (int k = 0; k < convs[c].size; ++k)
      plan.push_back({convs[c].first_date + k * (3600 + g.below(86400)), c, k});
  }
  // Stored in arrival order, as synchronisation meets them.
  std::sort(plan.begin(), plan.end(), [](const auto& a, const auto& b) { return a.date < b.date; });

  std::vector<std::int64_t> uids((kAccounts + 1) * 32, 0);
  auto next_uid = [&](int account, int folder) { return ++uids[account * 32 + folder]; };
  auto guard = db::lock_db(*writer);
  std::int64_t stored = 0;
  constexpr std::size_t kBatch = 5000;
  for (std::size_t start = 0; start < plan.size(); start += kBatch) {
    check(db::in_transaction(guard.conn(), db::Transaction::Mode::kDeferred, [&]() -> Result<void> {
      for (std::size_t i = start; i < std::min(plan.size(), start + kBatch); ++i) {
        const PlannedMessage& p = plan[i];
        const Conversation& c = convs[p.conversation];
        const bool last = p.index == c.size - 1;
        const bool own = c.kind == Kind::kSentOnly || (p.index % 3 == 1 && g.uniform() < 0.6);
        ParsedMessage m;
        m.message_id = fmt::format("c{}m{}@bench.example", p.conversation, p.index);
        if (p.index > 0) {
          m.refs = {fmt::format("c{}m0@bench.example", p.conversation)};
          m.in_reply_to = {fmt::format("c{}m{}@bench.example", p.conversation, p.index - 1)};
        }
        const int person = g.below(5000);
        m.from_name = own ? "Me" : fmt::format("Person {}", person);
        m.from_email = own ? own_address(c.account) : fmt::format("p{}@people.example", person);
        m.to = {{"", own ? fmt::format("p{}@people.example", g.below(5000)) : own_address(c.account)}};
        if (g.uniform() < 0.3) m.cc = {{"", fmt::format("p{}@people.example", g.below(5000))}};
        m.subject = (p.index > 0 ? "Re: " : "") + fmt::format("Topic {} {}", p.conversation, g.words(3));
        m.text = g.words(40 + g.below(40));
        m.snippet = m.text.substr(0, 160);
        m.date = p.date;
        if (g.uniform() < 0.25) {
          m.html = "<p>" + m.text + "</p>";
          m.rich = g.uniform() < 0.3;
        }
        if (g.uniform() < 0.1) m.attachments = {AttMeta{0, g.word() + ".pdf", 1000 + static_cast<std::uint64_t>(g.below(500000)), "application/pdf"}};

        std::string folder = "Archive", role = "archive";
        int folder_no = 1;
        switch (c.kind) {
          case Kind::kInbox:
            if (last || g.uniform() < 0.3) folder = "INBOX", role = "inbox", folder_no = 0;
            break;
          case Kind::kArchive: break;
          case Kind::kSentOnly: folder = "Sent", role = "sent", folder_no = 2; break;
          case Kind::kJunk: folder = "Junk", role = "junk", folder_no = 3; break;
          case Kind::kTrash: folder = "Trash", role = "trash", folder_no = 4; break;
          case Kind::kLabel: break;
        }
        if (own && c.kind != Kind::kJunk && c.kind != Kind::kTrash) folder = "Sent", role = "sent", folder_no = 2;
        const bool seen = own || !(c.kind == Kind::kInbox || c.kind == Kind::kJunk) || g.uniform() < 0.7;
        const bool flagged = c.flagged && last;
        TOVREL_TRY(db::store_message(guard.conn(),
                                     {.account_id = c.account, .folder = folder, .role = role,
                                      .uid = next_uid(c.account, folder_no), .seen = seen, .flagged = flagged},
                                     m));
        ++stored;
        // Gmail keeps a label's messages in the label and in All Mail; some others carry a label too.
        if (c.kind == Kind::kLabel || (role != "junk" && role != "trash" && g.uniform() < 0.08)) {
          TOVREL_TRY(db::store_message(guard.conn(),
                                       {.account_id = c.account, .folder = fmt::format("Label{}", c.label),
                                        .role = "other", .uid = next_uid(c.account, 5 + c.label), .seen = seen,
                                        .flagged = flagged},
                                       m));
          ++stored;
        }
      }
      return {};
    }), "store");
    if ((start / kBatch) % 20 == 0) {
      std::printf("  stored %lld of about %d\n", static_cast<long long>(stored), total_messages);
      std::fflush(stdout);
    }
  }

  // Running snoozes and wake-ups of inbox conversations, and the composer's rows.
  const std::int64_t now = unix_time_now();
  check(db::in_transaction(guard.conn(), db::Transaction::Mode::kDeferred, [&]() -> Result<void> {
    auto st = TOVREL_TRY(guard->prepare(
        "INSERT OR REPLACE INTO thread_state(account_id, thread_id, snooze_until, snooze_label, bumped_at)\n"
        "  SELECT account_id, thread_id, ?2, ?3, ?4 FROM messages WHERE message_id=?1 LIMIT 1"));
    for (int c = 0; c < static_cast<int>(convs.size()); ++c) {
      if (convs[c].kind != Kind::kInbox) continue;
      const double u = g.uniform();
      if (u >= 0.01) continue;
      st.bind(1, fmt::format("c{}m0@bench.example", c));
      if (u < 0.005) st.bind(2, now + 86400).bind(3, "Tomorrow").bind(4, std::int64_t{0});
      else st.bind_null(2).bind(3, "").bind(4, now - g.below(86400 * 30));
      TOVREL_TRY(st.run());
    }
    auto draft = TOVREL_TRY(guard->prepare("INSERT INTO drafts(account_id, data, updated) VALUES(?1, ?2, ?3)"));
    for (int d = 0; d < 50; ++d) {
      drafts::Draft x{.acc = 1 + d % kAccounts, .mode = d % 2 ? "reply" : "new",
                      .conv = d % 2 ? fmt::format("{}:c{}m0@bench.example", 1 + d % kAccounts, d) : "",
                      .to = "someone@people.example", .subject = "draft", .body_text = g.words(30),
                      .updated = now - d};
      TOVREL_TRY(draft.bind(1, x.acc).bind(2, drafts::write_draft_json(x)).bind(3, x.updated).run());
    }
    auto outbox = TOVREL_TRY(guard->prepare("INSERT INTO outbox(account_id, draft, send_at) VALUES(?1, ?2, ?3)"));
    for (int o = 0; o < 5; ++o) {
      drafts::Draft x{.acc = 1 + o % kAccounts, .mode = "new", .to = "x@people.example", .subject = "out"};
      TOVREL_TRY(outbox.bind(1, x.acc).bind(2, drafts::write_draft_json(x)).bind(3, now + 60).run());
    }
    return {};
  }), "state rows");
  check(guard->exec("ANALYZE"), "analyze");
  std::printf("  stored %lld messages in %zu conversations\n", static_cast<long long>(stored), convs.size());
}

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

// The machine's load, printed beside the figures: other processes share its cores.
std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

// A command's answer, or the bench's end.
nlohmann::ordered_json answer(Result<nlohmann::ordered_json> r, const char* what) { return check(std::move(r), what); }

std::int64_t count_matches(db::DbHandle& reader, const std::string& word) {
  auto g = db::lock_db_reader(reader);
  auto st = check(g->prepare("SELECT count(*) FROM msg_fts WHERE msg_fts MATCH ?1"), "count");
  st.bind(1, "\"" + word + "\"*");
  check(st.step(), "count");
  return st.column_int(0);
}

void bench_store(db::DbHandle& reader, int runs) {
  std::printf("\nlist_conversations (100 rows, the command's JSON answer):\n");
  const char* views[] = {"inbox", "snoozed", "done", "sent", "spam", "trash", "pinned", "drafts", "f:1:Label3"};
  for (const char* view : views) {
    nlohmann::ordered_json last;
    const Timing t = time_runs(runs, [&] {
      last = answer(commands::list_conversations(reader, view, std::nullopt, "", 100), "list");
    });
    print_row(fmt::format("{} (total {}{})", view, last["total"].get<std::int64_t>(),
                          last["exact"].get<bool>() ? "" : "+"),
              t, std::string(view) == "inbox" ? "goal: p50 under 10 ms" : "");
  }
  for (std::int64_t account = 1; account <= kAccounts; ++account) {
    nlohmann::ordered_json last;
    const Timing t = time_runs(runs, [&] {
      last = answer(commands::list_conversations(reader, "inbox", account, "", 100), "list");
    });
    print_row(fmt::format("inbox of account {} (total {})", account, last["total"].get<std::int64_t>()), t);
  }
  {
    nlohmann::ordered_json last;
    const Timing t = time_runs(runs, [&] {
      last = answer(commands::list_conversations(reader, "inbox", std::nullopt, "is:unread", 100), "list");
    });
    print_row(fmt::format("inbox, is:unread (total {})", last["total"].get<std::int64_t>()), t);
  }

  std::printf("\none-word search over all mail (100 rows):\n");
  const std::pair<int, const char*> words[] = {{570, "about 1 % of the messages"},
                                               {5000, "a rarer word"},
                                               {60, "a common word"}};
  for (const auto& [rank, about] : words) {
    const std::string word = word_of(rank);
    nlohmann::ordered_json last;
    const Timing t = time_runs(runs, [&] {
      last = answer(commands::list_conversations(reader, "inbox", std::nullopt, word, 100), "search");
    });
    print_row(fmt::format("\"{}\", {} messages ({}), total {}", word, count_matches(reader, word), about,
                          last["total"].get<std::int64_t>()),
              t, rank == 570 ? "goal: p50 under 50 ms" : "");
  }

  std::printf("\nget_counts and get_thread:\n");
  print_row("get_counts", time_runs(runs, [&] { answer(commands::get_counts(reader, std::nullopt), "counts"); }),
            "goal: under 10 ms");
  print_row("get_counts of account 2", time_runs(runs, [&] { answer(commands::get_counts(reader, 2), "counts"); }));
  std::string big;
  {
    auto g = db::lock_db_reader(reader);
    auto st = check(g->prepare("SELECT account_id || ':' || thread_id FROM messages WHERE message_id='c0m0@bench.example'"),
                    "big");
    if (!check(st.step(), "big")) die("no 50-message conversation");
    big = st.column_text(0);
  }
  nlohmann::ordered_json thread;
  const Timing t = time_runs(runs, [&] { thread = answer(commands::get_thread(reader, big), "thread"); });
  print_row(fmt::format("get_thread ({} messages)", thread["messages"].size()), t, "goal: under 10 ms");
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
  check(db::in_transaction(guard.conn(), db::Transaction::Mode::kDeferred, [&]() -> Result<void> {
    for (const fs::path& f : files) {
      auto m = parse::parse_message(read_file(f), parse::ParseOptions{.fallback_date = 1});
      if (!m) continue;
      const std::string name = f.filename().string();
      const bool seen = name.find(":2,") != std::string::npos && name.substr(name.find(":2,")).find('S') != std::string::npos;
      TOVREL_TRY(db::store_message(guard.conn(), {.account_id = 1, .folder = "INBOX", .role = "inbox", .uid = ++uid, .seen = seen}, *m));
    }
    return {};
  }), "store corpus");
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
  const bench::CommandRun gen = bench::run_command(
      {"/usr/bin/python3", TOVREL_SOURCE_DIR "/bench/corpus/make_maildir.py", maildir.string(), "--count",
       std::to_string(count), "--seed", "1"});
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
    nlohmann::ordered_json last;
    const Timing ours = time_runs(runs, [&] {
      last = answer(commands::list_conversations(*reader, "inbox", std::nullopt, word, 100), "search");
    });
    const double theirs = notmuch_p50(config, word, runs);
    std::printf("  %-38s %9.2f ms %9.2f ms %9.1fx\n",
                fmt::format("\"{}\" (ours: {} conversations)", word, last["total"].get<std::int64_t>()).c_str(),
                ours.p50_ms, theirs, theirs / ours.p50_ms);
  }
  nlohmann::ordered_json inbox;
  const Timing ours = time_runs(runs, [&] {
    inbox = answer(commands::list_conversations(*reader, "inbox", std::nullopt, "", 100), "inbox");
  });
  const double theirs = notmuch_p50(config, "tag:inbox", runs);
  std::printf("  %-38s %9.2f ms %9.2f ms %9.1fx\n",
              fmt::format("inbox / tag:inbox (ours: {})", inbox["total"].get<std::int64_t>()).c_str(), ours.p50_ms,
              theirs, theirs / ours.p50_ms);
  std::printf("  notmuch is timed as a process: its start and database open are in its figures; a search\n"
              "  that matches nothing takes %.2f ms\n",
              notmuch_p50(config, "id:no-such-message@nowhere", runs));
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<fs::path> store_dir;
  int messages = 1'000'000, runs = 30, corpus_count = 20'000;
  unsigned seed = 1;
  bool corpus = true;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) die(a + " needs a value");
      return argv[++i];
    };
    if (a == "--store") store_dir = value();
    else if (a == "--messages") messages = std::stoi(value());
    else if (a == "--seed") seed = static_cast<unsigned>(std::stoul(value()));
    else if (a == "--runs") runs = std::max(1, std::stoi(value()));
    else if (a == "--corpus-count") corpus_count = std::stoi(value());
    else if (a == "--no-corpus") corpus = false;
    else die("unknown argument " + a);
  }

  char tmpl[] = "/tmp/tovrel-read-bench-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) die("mkdtemp failed");
  const fs::path work = tmpl;
  const fs::path dir = store_dir.value_or(work / "store");
  fs::create_directories(dir);
  const fs::path db_path = dir / "mail.db";

  if (!fs::exists(db_path)) {
    std::printf("generating a store of %d messages (seed %u) in %s...\n", messages, seed, dir.c_str());
    std::fflush(stdout);
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid < 0) die("fork failed");
    if (pid == 0) {
      generate_store(db_path, messages, seed);
      std::fflush(stdout);
      _exit(0);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      die("the generator failed");
    std::printf("generated in %.0f s, generator peak RSS %.0f MB, store %.0f MB\n",
                std::chrono::duration<double>(Clock::now() - start).count(), usage.ru_maxrss / 1024.0,
                fs::file_size(db_path) / 1e6);
  } else {
    std::printf("reusing the store in %s (%.0f MB)\n", dir.c_str(), fs::file_size(db_path) / 1e6);
  }

  std::printf("load average before the runs: %s (%ld cores)\n", load_average().c_str(), sysconf(_SC_NPROCESSORS_ONLN));
  bench::reset_peak_rss();
  {
    // The program's own order: the writer prepares the schema, then the reader opens.
    auto writer = check(db::open_writer(db_path), "writer");
    {
      auto g = db::lock_db(*writer);
      check(db::prepare_schema(g.conn()), "schema");
    }
    auto reader = check(db::open_reader(db_path), "reader");
    bench_store(*reader, runs);
  }
  std::printf("\nbenchmark process peak RSS: %.1f MB (goal: under 200 MB); load average after the runs: %s\n",
              bench::peak_rss_kb() / 1024.0, load_average().c_str());

  if (corpus) bench_corpus(work, corpus_count, std::min(runs, 20));

  std::error_code ec;
  fs::remove_all(work, ec);
  return 0;
}
