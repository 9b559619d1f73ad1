/*
 * Builds the synthetic mail store that the benchmarks read, or reuses one already on disk.
 * ensure_generated_store forks a child, in which generate_store first plans the conversations in
 * memory, then sorts their messages by date and writes them in batches, and last adds the snooze,
 * draft and outbox rows. Kinds, sizes, dates and texts come from one seeded Generator, so with the
 * same library the same seed and size plan the same mail. Adding, removing or reordering a draw
 * changes everything drawn after it.
 */
#include "generated_store.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "db/accounts.h"
#include "db/handle.h"
#include "db/messages.h"
#include "db/migrations.h"
#include "drafts/draft.h"
#include "fail.h"
#include "lib/clock.h"
#include "parse/message.h"

namespace tovrel::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kAccounts = kStoreAccounts;
constexpr int kVocabulary = 20'000;
constexpr int kBigConversations = 20;
constexpr int kBigSize = 50;
constexpr std::int64_t kStart = 1'550'000'000;     // early 2019
constexpr std::int64_t kSpan = 5LL * 365 * 86400;  // five years of mail

// A pronounceable word for each vocabulary rank.
std::string word_of(int rank) {
  // The rank plus 20 is written in base 20, lowest digit first, one syllable for each digit. The
  // added 20 gives even rank 0 two syllables: n = 20 yields digit 0, then 1, so the word is "ka" +
  // "lo" + "n" = "kalon". Different ranks give different words.
  static const char* syllables[] = {"ka", "lo", "mi", "ne", "su", "ta", "ri", "po",  "de", "va",
                                    "zu", "be", "fo", "gi", "ha", "ju", "xe", "qui", "wo", "yl"};
  std::string w;
  int n = rank + 20;
  while (n > 0) {
    w += syllables[n % 20];
    n /= 20;
  }
  return w + "n";
}

// Owns the random state of a whole run. zipf_cdf holds the running sums of the weights 1/(rank+1),
// scaled so that the last entry is exactly 1; word() relies on that to find an entry for its draw.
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
  // Answers 0 to n-1; n must be positive, since it is the divisor.
  int below(int n) { return static_cast<int>(rng() % static_cast<std::uint64_t>(n)); }
  std::string word() {
    const double u = uniform();
    // The first entry not below u is the rank drawn, so a rank comes up in proportion to its step
    // in the table. Rank 0 takes about 1/10.5 of the total, so roughly one word in ten is the same
    // one, while high ranks are rare.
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
    // The shares are the differences between the limits: 42% have one message, 20% two, 13% three,
    // 10% four, 12% five to eight and 3% nine to twenty.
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

// The limits are cumulative, so their order matters: 15% inbox, 55% archive, 8% sent only, 5%
// junk, 5% trash and the remaining 12% label.
Kind kind_of(double u) {
  if (u < 0.15) return Kind::kInbox;
  if (u < 0.70) return Kind::kArchive;
  if (u < 0.78) return Kind::kSentOnly;
  if (u < 0.83) return Kind::kJunk;
  if (u < 0.88) return Kind::kTrash;
  return Kind::kLabel;
}

// Kept small because the whole plan is held and sorted in memory; texts and addresses are made
// only when a message is stored. `conversation` is an index into the planned conversations and
// also becomes part of the message id.
struct PlannedMessage {
  std::int64_t date;
  int conversation;
  int index;  // within its conversation
};

// What the messages of one conversation share. `account` counts from 1. `label` is drawn for each
// kind, because conversations outside kLabel can get label copies too.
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
    // The messages below use 1 to kAccounts as account ids, so these rows must receive their ids
    // in loop order in an empty store; own_address(a) then belongs to account a.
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
    // The first 20 conversations are long ones of 50 messages, alternately inbox and archive, so
    // long threads are present whatever the seed. They make no draw for kind or size.
    c.kind = convs.size() < kBigConversations ? (convs.size() % 2 == 0 ? Kind::kInbox : Kind::kArchive)
                                              : kind_of(g.uniform());
    c.size = convs.size() < kBigConversations ? kBigSize : g.conversation_size();
    c.first_date = kStart + static_cast<std::int64_t>(g.uniform() * kSpan);
    c.flagged = g.uniform() < 0.03;
    c.label = g.below(20);
    convs.push_back(c);
    // A label conversation stores each message twice; the others are counted with the 8% chance of
    // a copy. The total is therefore an estimate, and the last conversation may carry it past the
    // target.
    rows += c.size * (c.kind == Kind::kLabel ? 2.0 : 1.08);
  }
  std::vector<PlannedMessage> plan;
  for (int c = 0; c < static_cast<int>(convs.size()); ++c) {
    // The gap is drawn anew for each message and then multiplied by k, so dates need not rise with
    // k: message 1 may lie 25 hours after the first and message 2 only 2 hours.
    for (int k = 0; k < convs[c].size; ++k) plan.push_back({convs[c].first_date + k * (3600 + g.below(86400)), c, k});
  }
  // Stored in arrival order, as synchronisation meets them.
  std::sort(plan.begin(), plan.end(), [](const auto& a, const auto& b) { return a.date < b.date; });

  // One counter for each folder of an account, 32 slots apart: 0 to 4 are the fixed folders and 5
  // to 24 the twenty labels. Label 3 of account 2 uses slot 2 * 32 + 8 = 72. Uids start at 1, and
  // more than 32 folders would run into the next account's slots.
  std::vector<std::int64_t> uids((kAccounts + 1) * 32, 0);
  auto next_uid = [&](int account, int folder) { return ++uids[account * 32 + folder]; };
  auto guard = db::lock_db(*writer);
  std::int64_t stored = 0;
  constexpr std::size_t kBatch = 5000;
  for (std::size_t start = 0; start < plan.size(); start += kBatch) {
    check(db::in_transaction(
              guard.conn(), db::Transaction::Mode::kDeferred,
              [&]() -> Result<void> {
                for (std::size_t i = start; i < std::min(plan.size(), start + kBatch); ++i) {
                  const PlannedMessage& p = plan[i];
                  const Conversation& c = convs[p.conversation];
                  const bool last = p.index == c.size - 1;
                  // Messages 1, 4, 7 and so on are the account's own replies with a chance of 60%;
                  // in a sent-only conversation all are.
                  const bool own = c.kind == Kind::kSentOnly || (p.index % 3 == 1 && g.uniform() < 0.6);
                  ParsedMessage m;
                  m.message_id = fmt::format("c{}m{}@bench.example", p.conversation, p.index);
                  // Each reply names the conversation's first message and its direct predecessor,
                  // which are the same one for index 1. These ids are what links the messages into
                  // a thread.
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
                  // The words are plain ASCII letters, so the cut cannot split a character, and
                  // the text needs no escaping inside the HTML below. Even 40 of the shortest
                  // words exceed 160 characters.
                  m.snippet = m.text.substr(0, 160);
                  m.date = p.date;
                  if (g.uniform() < 0.25) {
                    m.html = "<p>" + m.text + "</p>";
                    m.rich = g.uniform() < 0.3;
                  }
                  if (g.uniform() < 0.1)
                    m.attachments = {AttMeta{0, g.word() + ".pdf", 1000 + static_cast<std::uint64_t>(g.below(500000)),
                                             "application/pdf"}};

                  std::string folder = "Archive", role = "archive";
                  int folder_no = 1;
                  switch (c.kind) {
                    case Kind::kInbox:
                      // The last message goes to the inbox and earlier ones with a chance of 30%;
                      // the others stay in Archive, so one conversation spans several folders.
                      if (last || g.uniform() < 0.3) folder = "INBOX", role = "inbox", folder_no = 0;
                      break;
                    case Kind::kArchive:
                      break;
                    case Kind::kSentOnly:
                      folder = "Sent", role = "sent", folder_no = 2;
                      break;
                    case Kind::kJunk:
                      folder = "Junk", role = "junk", folder_no = 3;
                      break;
                    case Kind::kTrash:
                      folder = "Trash", role = "trash", folder_no = 4;
                      break;
                    case Kind::kLabel:
                      break;
                  }
                  // Must follow the switch, as it overrides the folder chosen there. An inbox
                  // conversation can lose its inbox row this way: with two messages, the second is
                  // an own reply in 60% of cases and the first is archived in 70%, so 42% have
                  // none.
                  if (own && c.kind != Kind::kJunk && c.kind != Kind::kTrash)
                    folder = "Sent", role = "sent", folder_no = 2;
                  // Only mail from others in inbox and junk conversations can be unread, at 30%.
                  // The test is on the conversation's kind, so an archived message of an inbox
                  // conversation can be unread as well.
                  const bool seen = own || !(c.kind == Kind::kInbox || c.kind == Kind::kJunk) || g.uniform() < 0.7;
                  const bool flagged = c.flagged && last;
                  TOVREL_TRY(db::store_message(guard.conn(),
                                               {.account_id = c.account,
                                                .folder = folder,
                                                .role = role,
                                                .uid = next_uid(c.account, folder_no),
                                                .seen = seen,
                                                .flagged = flagged},
                                               m));
                  ++stored;
                  // Gmail keeps a label's messages in the label and in All Mail; some others carry a label too.
                  if (c.kind == Kind::kLabel || (role != "junk" && role != "trash" && g.uniform() < 0.08)) {
                    // The copy has the same content and message id but its own folder and uid, so
                    // it counts as a second stored row.
                    TOVREL_TRY(db::store_message(guard.conn(),
                                                 {.account_id = c.account,
                                                  .folder = fmt::format("Label{}", c.label),
                                                  .role = "other",
                                                  .uid = next_uid(c.account, 5 + c.label),
                                                  .seen = seen,
                                                  .flagged = flagged},
                                                 m));
                    ++stored;
                  }
                }
                return {};
              }),
          "store");
    if ((start / kBatch) % 20 == 0) {
      std::printf("  stored %lld of about %d\n", static_cast<long long>(stored), total_messages);
      std::fflush(stdout);
    }
  }

  // Running snoozes and wake-ups of inbox conversations, and the composer's rows.
  const std::int64_t now = unix_time_now();
  check(db::in_transaction(
            guard.conn(), db::Transaction::Mode::kDeferred,
            [&]() -> Result<void> {
              // The thread id is read back from the stored message instead of being worked out
              // here. LIMIT 1 is needed because a label copy has the same message id.
              auto st = TOVREL_TRY(guard->prepare(
                  "INSERT OR REPLACE INTO thread_state(account_id, thread_id, snooze_until, snooze_label, bumped_at)\n"
                  "  SELECT account_id, thread_id, ?2, ?3, ?4 FROM messages WHERE message_id=?1 LIMIT 1"));
              for (int c = 0; c < static_cast<int>(convs.size()); ++c) {
                if (convs[c].kind != Kind::kInbox) continue;
                const double u = g.uniform();
                if (u >= 0.01) continue;
                st.bind(1, fmt::format("c{}m0@bench.example", c));
                // Half of the chosen 1% are snoozed until a day from now; the other half have
                // woken at some time in the last 30 days. Both branches bind parameters 2 to 4, so
                // no value carries over from the row before.
                if (u < 0.005)
                  st.bind(2, now + 86400).bind(3, "Tomorrow").bind(4, std::int64_t{0});
                else
                  st.bind_null(2).bind(3, "").bind(4, now - g.below(86400 * 30));
                TOVREL_TRY(st.run());
              }
              auto draft =
                  TOVREL_TRY(guard->prepare("INSERT INTO drafts(account_id, data, updated) VALUES(?1, ?2, ?3)"));
              for (int d = 0; d < 50; ++d) {
                // Even numbers are new messages without a conversation, odd ones replies. The
                // falling `updated` gives the drafts distinct times, the first being the newest.
                drafts::Draft x{.acc = 1 + d % kAccounts,
                                .mode = d % 2 ? "reply" : "new",
                                .conv = d % 2 ? fmt::format("{}:c{}m0@bench.example", 1 + d % kAccounts, d) : "",
                                .to = "someone@people.example",
                                .subject = "draft",
                                .body_text = g.words(30),
                                .updated = now - d};
                TOVREL_TRY(draft.bind(1, x.acc).bind(2, drafts::write_draft_json(x)).bind(3, x.updated).run());
              }
              auto outbox =
                  TOVREL_TRY(guard->prepare("INSERT INTO outbox(account_id, draft, send_at) VALUES(?1, ?2, ?3)"));
              for (int o = 0; o < 5; ++o) {
                drafts::Draft x{.acc = 1 + o % kAccounts, .mode = "new", .to = "x@people.example", .subject = "out"};
                // Due one minute after generation, so a store opened later than that holds these
                // as past due.
                TOVREL_TRY(outbox.bind(1, x.acc).bind(2, drafts::write_draft_json(x)).bind(3, now + 60).run());
              }
              return {};
            }),
        "state rows");
  // Runs last so that SQLite's planner statistics describe the filled tables; queries timed on the
  // store depend on them for their plans.
  check(guard->exec("ANALYZE"), "analyze");
  std::printf("  stored %lld messages in %zu conversations\n", static_cast<long long>(stored), convs.size());
}

}  // namespace

// Lower ranks are more frequent in the texts, so a caller can pick a common or a rare search word
// by number.
std::string store_word(int rank) { return word_of(rank); }

// On a match `i` is left on the option's value, so the caller's own loop increment moves to the
// next option. On false neither `i` nor `options` has changed, and the caller can try its other
// options.
bool take_store_option(StoreOptions& options, int argc, char** argv, int& i) {
  const std::string a = argv[i];
  if (a != "--store" && a != "--messages" && a != "--seed") return false;
  if (i + 1 >= argc) die(a + " needs a value");
  const std::string value = argv[++i];
  if (a == "--store")
    options.dir = value;
  else if (a == "--messages")
    options.messages = std::stoi(value);
  else
    options.seed = static_cast<unsigned>(std::stoul(value));
  return true;
}

// Only the file's existence is checked: a store already there is reused whatever `messages` and
// `seed` say, so another size or seed needs another directory.
void ensure_generated_store(const fs::path& db_path, int messages, unsigned seed) {
  if (!fs::exists(db_path)) {
    std::printf("generating a store of %d messages (seed %u) in %s...\n", messages, seed,
                db_path.parent_path().c_str());
    // Flushed before the fork, or the child would inherit the buffered text and print it a second
    // time.
    std::fflush(stdout);
    const auto start = Clock::now();
    // A child process keeps the generator's memory out of the caller's and lets wait4 report its
    // peak separately. fork copies only the calling thread, so call this before starting others.
    const pid_t pid = fork();
    if (pid < 0) die("fork failed");
    if (pid == 0) {
      generate_store(db_path, messages, seed);
      // _exit does not flush stdio, so the child's last lines need this. The database connection
      // has already been closed by generate_store's return. A failed check in the child exits with
      // 1, which the parent sees below.
      std::fflush(stdout);
      _exit(0);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      die("the generator failed");
    // Linux gives ru_maxrss in kilobytes, hence the division by 1024; the file size is in bytes.
    std::printf("generated in %.0f s, generator peak RSS %.0f MB, store %.0f MB\n",
                std::chrono::duration<double>(Clock::now() - start).count(), usage.ru_maxrss / 1024.0,
                fs::file_size(db_path) / 1e6);
  } else {
    std::printf("reusing the store in %s (%.0f MB)\n", db_path.parent_path().c_str(), fs::file_size(db_path) / 1e6);
  }
}

}  // namespace tovrel::bench
