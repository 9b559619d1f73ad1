// The first synchronisation of a big inbox: the program's own engine task signs in to a
// private Dovecot over TLS, stores the newest messages and backfills the rest, parsing and
// indexing everything, until the folder is complete. In the same run `mbsync` (isync) pulls
// the same mailbox over TLS into a fresh Maildir, and one IMAP session of ours downloads every
// message without storing anything: the speed of the wire for one connection. Then the time
// from a message the server has (its APPEND answered) until the page would hear
// `mail-changed`, beside a bare IDLE client in the same run, and a burst of 100 messages; then
// the program's peak memory while a second account syncs a folder that holds one 25 MB message.
//
//   build/bench/sync_bench [COUNT]     (default 20000, the parse benchmark's corpus)
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "app/app_state.h"
#include "commands/get_status.h"
#include "db/handle.h"
#include "db/migrations.h"
#include "engine/engine_task.h"
#include "engine/imap_mail_session.h"
#include "engine/registry.h"
#include "harness/child_process.h"
#include "harness/dovecot.h"
#include "harness/dovecot_account.h"
#include "harness/temp_dir.h"
#include "harness/test_ca.h"
#include "imap/session/connect.h"
#include "imap/session/session.h"
#include "lib/log.h"
#include "lib/wake_signal.h"
#include "measure.h"
#include "platform/credentials.h"
#include "platform/secrets.h"

namespace tovrel {
namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

[[noreturn]] void die(const std::string& why) {
  fmt::print(stderr, "sync_bench: {}\n", why);
  std::exit(1);
}

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

std::uint64_t folder_bytes(const fs::path& maildir) {
  std::uint64_t total = 0;
  for (const char* sub : {"cur", "new"}) {
    if (!fs::is_directory(maildir / sub)) continue;
    for (const auto& e : fs::directory_iterator(maildir / sub)) total += e.file_size();
  }
  return total;
}

// A message of about `bytes` bytes: a short text and one binary attachment in base64, lines of
// 76 characters, as mail programs send a large file.
std::string large_message(std::size_t bytes) {
  std::string out =
      "From: Carol <carol@example.org>\r\nTo: bob@example.org\r\nSubject: the scans\r\n"
      "Message-ID: <large@example.org>\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
      "The scans are attached.\r\n--b\r\nContent-Type: application/octet-stream; name=\"scans.bin\"\r\n"
      "Content-Disposition: attachment; filename=\"scans.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n";
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::uint32_t seed = 1;
  out.reserve(bytes + 100);
  while (out.size() + 78 + 8 < bytes) {
    for (int i = 0; i < 76; ++i) {
      seed = seed * 1664525u + 1013904223u;
      out += kAlphabet[seed >> 26];
    }
    out += "\r\n";
  }
  out += "--b--\r\n";
  return out;
}

// The value below which the fraction `p` of `v` lies (p = 1: the largest); 0 when empty.
double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto at = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(at, v.size() - 1)];
}

// The bench's account as its own sessions sign in with it: the record the engine's account has.
imap::ImapAccount bench_account(const testing::Dovecot& dovecot) {
  db::Account a = testing::dovecot_account(dovecot);
  a.id = 1;
  return engine::imap_account_of(a);
}

// The raw download: one session of our own signs in and fetches every message of the inbox
// whole, UID FETCH in ranges of 500 UIDs, as fast as the connection gives them, storing nothing.
// Answers the wall time from the connect to the last answer; dies when not every byte came.
double raw_download(const testing::Dovecot& dovecot, int count, std::uint64_t bytes) {
  imap::ImapAccount account = bench_account(dovecot);
  account.id = 9;
  const auto start = Clock::now();
  auto session = imap::connect_imap(account, "secret");
  if (!session) die("raw download, sign-in: " + error_text(session.error()));
  if (auto s = (*session)->select("INBOX", false); !s) die("raw download, select: " + error_text(s.error()));
  std::uint64_t got = 0;
  int messages = 0;
  constexpr std::uint32_t kRange = 500;
  for (std::uint32_t first = 1; first <= static_cast<std::uint32_t>(count); first += kRange) {
    auto r = (*session)->uid_fetch_bodies(imap::SequenceSet::range(first, first + kRange - 1),
                                          [&](imap::FetchedMessage&& m) -> Result<void> {
                                            got += m.section ? m.section->size() : 0;
                                            ++messages;
                                            return {};
                                          });
    if (!r) die("raw download: " + error_text(r.error()));
  }
  const double took = seconds_since(start);
  if (messages != count || got != bytes)
    die(fmt::format("raw download: {} messages, {} bytes of {}", messages, got, bytes));
  return took;
}

// A count read on a connection of the bench's own, so that the program's reader (which the
// page's commands use) never waits for it.
std::int64_t value(const fs::path& db, const char* sql) {
  auto conn = db::Connection::open(db, db::Connection::OpenMode::kReadOnly);
  if (!conn) return -1;
  auto st = conn->prepare(sql);
  if (!st) return -1;
  auto row = st->step();
  return row && *row ? st->column_int(0) : -1;
}

double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// Moments of one kind of happening, as they come from any thread; a waiter blocks until the
// next one past a count instead of polling.
class Moments {
 public:
  void add() {
    std::lock_guard lock(mu_);
    at_.push_back(Clock::now());
    cv_.notify_all();
  }
  std::size_t count() const {
    std::lock_guard lock(mu_);
    return at_.size();
  }
  // The moment of the first happening after the first `seen`; none when none came in time.
  std::optional<Clock::time_point> wait_past(std::size_t seen, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, timeout, [&] { return at_.size() > seen; })) return std::nullopt;
    return at_[seen];
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Clock::time_point> at_;
};

// The page as the bench sees it: the moment of every mail-changed.
class TimedPage : public platform::AppHandle, public Moments {
 public:
  void emit(std::string_view event, const nlohmann::ordered_json&) override {
    if (event == "mail-changed") add();
  }
  void run_on_main(std::function<void()>) override {}
};

// A bare IDLE client of the bench's own: it waits in IDLE on the inbox, again and again, and
// notes when the server told it of news.
class IdleListener : public Moments {
 public:
  explicit IdleListener(std::unique_ptr<imap::ImapSession> session)
      : session_(std::move(session)), thread_([this](std::stop_token stop) { run(stop); }) {}
  void stop() {
    thread_.request_stop();
    wake_.notify();
    thread_ = {};
  }
  ~IdleListener() { stop(); }

 private:
  void run(std::stop_token stop) {
    while (!stop.stop_requested()) {
      auto r = session_->wait_in_idle(std::chrono::seconds(50), wake_);
      if (!r) {
        fmt::print(stderr, "sync_bench: the bench's own IDLE failed: {}\n", error_text(r.error()));
        return;
      }
      if (*r == imap::IdleOutcome::kChanged) add();
    }
  }

  std::unique_ptr<imap::ImapSession> session_;
  WakeSignal wake_;
  std::jthread thread_;  // last: it goes first
};

}  // namespace
}  // namespace tovrel

int main(int argc, char** argv) {
  using namespace tovrel;
  const int count = argc > 1 ? std::atoi(argv[1]) : 20000;
  log::install_logger();

  testing::TempDir work;
  const fs::path corpus = work / "corpus";
  const fs::path generator = fs::path(TOVREL_SOURCE_DIR) / "bench/corpus/make_maildir.py";
  if (!bench::run_command(
           {"/usr/bin/python3", generator.string(), corpus.string(), "--count", std::to_string(count), "--seed", "1"})
           .ok)
    die("the corpus generator failed");
  const std::uint64_t bytes = folder_bytes(corpus);

  testing::Dovecot dovecot;
  dovecot.add_user("alice", "secret");
  dovecot.import_maildir("alice", "INBOX", corpus);
  testing::TrustFile trust(dovecot.ca_file());
  fmt::print("corpus: {} messages, {:.1f} MB\n", count, bytes / 1e6);

  // mbsync first: its pass also has Dovecot index the new folder, so that neither side pays
  // for that alone.
  const fs::path pulled = work / "mbsync";
  fs::create_directories(pulled);
  const fs::path config = work / "mbsyncrc";
  std::ofstream(config) << fmt::format(
      "IMAPAccount test\nHost localhost\nPort {}\nUser alice\nPass secret\nSSLType IMAPS\nCertificateFile {}\n\n"
      "IMAPStore remote\nAccount test\n\nMaildirStore local\nPath {}/\nInbox {}/INBOX\n\n"
      "Channel pull\nFar :remote:\nNear :local:\nPatterns INBOX\nCreate Near\nSync Pull\nSyncState *\n",
      dovecot.tls_port(), dovecot.ca_file().string(), pulled.string(), pulled.string());
  const bench::CommandRun warm = bench::run_command({"mbsync", "-q", "-c", config.string(), "pull"});
  if (!warm.ok) die("mbsync failed");
  fs::remove_all(pulled);
  fs::create_directories(pulled);
  const bench::CommandRun mbsync = bench::run_command({"mbsync", "-q", "-c", config.string(), "pull"});
  if (!mbsync.ok) die("mbsync failed");
  fmt::print(
      "mbsync pull over TLS: {:.2f} s, {:.0f} messages/s, {:.1f} MB/s, peak RSS {:.1f} MB "
      "(a first pass that had Dovecot index the folder took {:.2f} s)\n",
      mbsync.seconds, count / mbsync.seconds, bytes / 1e6 / mbsync.seconds, mbsync.peak_rss_kb / 1024.0, warm.seconds);

  // The anchor of the first synchronisation: what one connection downloads, in the same run.
  double raw = raw_download(dovecot, count, bytes);
  raw = std::min(raw, raw_download(dovecot, count, bytes));
  fmt::print(
      "raw download by one session over TLS (UID FETCH of 500 UIDs at a time, nothing stored): {:.2f} s, "
      "{:.1f} MB/s (best of 2)\n",
      raw, bytes / 1e6 / raw);

  // Our engine, in this process, into a fresh store.
  platform::MemoryCredentialStore secrets;
  platform::use_credential_store(&secrets);
  if (!platform::store_secret(1, "secret")) die("could not keep the password");
  auto writer = db::open_writer(work / "mail.db");
  if (!writer) die(error_text(writer.error()));
  {
    auto g = db::lock_db(**writer);
    if (!db::prepare_schema(g.conn())) die("schema");
    if (!testing::add_dovecot_account(g.conn(), dovecot, "Bench")) die("account");
  }
  auto reader = db::open_reader(work / "mail.db");
  if (!reader) die(error_text(reader.error()));
  auto state = std::make_shared<AppState>(*writer, *reader);
  auto page = std::make_shared<TimedPage>();
  state->app.set(page);
  state->engines.set_task(engine::real_engine_task(engine_env_of(*state)));

  const bench::PeakRss first_sync_memory;
  (void)state->db->longest_hold(/*reset=*/true);
  const auto start = Clock::now();
  state->engines.start(1);
  // The page while the first sync runs: `get_status` (statuses and two counts on the reader)
  // every 20 ms, and beside it the wait of a command that needs the write lock.
  std::vector<double> status_ms, lock_wait_ms;
  std::jthread page_reads([&](std::stop_token stop) {
    while (!stop.stop_requested()) {
      auto t0 = Clock::now();
      (void)commands::get_status(*state->db_reader, state->engines);
      status_ms.push_back(seconds_since(t0) * 1000);
      t0 = Clock::now();
      { auto g = db::lock_db(*state->db); }
      lock_wait_ms.push_back(seconds_since(t0) * 1000);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  const bool done = testing::wait_until(
      [&] {
        return value(work / "mail.db", "SELECT count(*) FROM messages WHERE folder='INBOX'") >= count &&
               value(work / "mail.db", "SELECT oldest_uid FROM folders WHERE name='INBOX'") == 1;
      },
      std::chrono::minutes(30));
  const double took = seconds_since(start);
  page_reads.request_stop();
  page_reads.join();
  const auto longest_hold = state->db->longest_hold();
  if (!done)
    die(fmt::format("the sync did not finish: {} stored",
                    value(work / "mail.db", "SELECT count(*) FROM messages WHERE folder='INBOX'")));
  fmt::print(
      "tovrel first sync + backfill over TLS (parse, store, index): {:.2f} s, {:.0f} messages/s, {:.1f} MB/s, "
      "peak RSS {:.1f} MB (at its start {:.1f} MB)\n",
      took, count / took, bytes / 1e6 / took, first_sync_memory.peak_mb(), first_sync_memory.start_mb());
  fmt::print("ratio tovrel first sync / raw download rate: {:.2f} (goal: at least 0.90)\n", raw / took);
  fmt::print(
      "ratio tovrel / mbsync wall time: {:.2f} (rate ratio {:.2f}; goal: at least 2, 2,500 messages/s or more; "
      "peak RSS goal: under 120 MB)\n",
      took / mbsync.seconds, mbsync.seconds / took);
  fmt::print(
      "during the first sync: longest hold of the write lock {:.1f} ms; get_status p99 {:.2f} ms, max {:.2f} ms "
      "over {} calls (goal: under 50); a command's wait for the write lock p99 {:.2f} ms, max {:.2f} ms\n",
      longest_hold.count() / 1000.0, percentile(status_ms, 0.99), percentile(status_ms, 1.0), status_ms.size(),
      percentile(lock_wait_ms, 0.99), percentile(lock_wait_ms, 1.0));

  // New mail while the engine waits in IDLE. The bench's own session APPENDs each message: the
  // server has it when the APPEND is answered OK, and the time runs from there. Beside the
  // engine a bare listener of the bench's own sits in IDLE on the same inbox: the moment it
  // hears of the message (and has ended its IDLE) is the server's part, and what the engine
  // takes after that (the wake, DONE, the round, the fetch, the parse, the store, the emit) is
  // the program's.
  auto delivery = imap::connect_imap(bench_account(dovecot), "secret");
  if (!delivery) die(error_text(delivery.error()));
  auto listener_session = imap::connect_imap(bench_account(dovecot), "secret");
  if (!listener_session) die(error_text(listener_session.error()));
  IdleListener listener(std::move(*listener_session));
  std::vector<double> heard_ms, changed_ms, ours_ms;
  constexpr int kDeliveries = 15;
  for (int i = 0; i < kDeliveries; ++i) {
    std::this_thread::sleep_for(std::chrono::seconds(1));  // both back in IDLE
    const std::size_t events_before = page->count();
    const std::size_t heard_before = listener.count();
    const std::string message =
        fmt::format("From: Bob <bob@example.org>\r\nSubject: new {}\r\nMessage-ID: <new{}@x>\r\n\r\nhi\r\n", i, i);
    if (auto r = (*delivery)->append("INBOX", "", message); !r) die(error_text(r.error()));
    const auto has_it = Clock::now();
    const auto changed = page->wait_past(events_before, std::chrono::seconds(90));
    const auto heard = listener.wait_past(heard_before, std::chrono::seconds(90));
    if (!changed) die("no mail-changed after a delivery");
    if (!heard) die("the bench's own IDLE heard nothing of a delivery");
    changed_ms.push_back(ms_between(has_it, *changed));
    heard_ms.push_back(ms_between(has_it, *heard));
    ours_ms.push_back(ms_between(*heard, *changed));
  }
  fmt::print(
      "new mail, from the server's OK to an APPEND (median / max over {}): a bare IDLE client hears of it "
      "{:.0f} / {:.0f} ms (the server's part); tovrel's mail-changed {:.0f} / {:.0f} ms (goal: under 250); "
      "tovrel after the bare client {:.1f} / {:.1f} ms (each: {:.0f}); load {}\n",
      kDeliveries, percentile(heard_ms, 0.5), percentile(heard_ms, 1.0), percentile(changed_ms, 0.5),
      percentile(changed_ms, 1.0), percentile(ours_ms, 0.5), percentile(ours_ms, 1.0), fmt::join(ours_ms, " "),
      bench::load_average());

  // A burst: 100 messages APPENDed one after another, most of them while the engine is busy with
  // the ones before. Every one must reach the store, with a bounded number of events.
  {
    constexpr int kBurst = 100;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::int64_t before = value(work / "mail.db", "SELECT count(*) FROM messages WHERE folder='INBOX'");
    const std::size_t events_before = page->count();
    const auto burst_start = Clock::now();
    for (int i = 0; i < kBurst; ++i) {
      const std::string message = fmt::format(
          "From: Bob <bob@example.org>\r\nSubject: burst {}\r\nMessage-ID: <burst{}@x>\r\n\r\nhi\r\n", i, i);
      if (auto r = (*delivery)->append("INBOX", "", message); !r) die(error_text(r.error()));
    }
    const auto last_ok = Clock::now();
    const bool all = testing::wait_until(
        [&] {
          return value(work / "mail.db", "SELECT count(*) FROM messages WHERE folder='INBOX'") >= before + kBurst;
        },
        std::chrono::seconds(120));
    const auto stored = Clock::now();
    if (!all) die("a message of the burst was not stored");
    // The event of the last commit follows the count by a moment.
    (void)page->wait_past(events_before, std::chrono::seconds(5));
    fmt::print(
        "a burst of {} APPENDs over {:.0f} ms: all stored {:.0f} ms after the last OK (the store polled every 20 ms), "
        "{} mail-changed events\n",
        kBurst, ms_between(burst_start, last_ok), ms_between(last_ok, stored), page->count() - events_before);
  }
  listener.stop();
  state->engines.stop_all();

  // One large message: a second account whose inbox holds it and two ordinary messages.
  // The bench's own copy is gone before the measurement starts.
  dovecot.add_user("bob", "secret");
  std::size_t large_size = 0;
  {
    std::vector<std::string> mail = {large_message(25'000'000), "From: a@example.org\r\nSubject: small 1\r\n\r\nhi\r\n",
                                     "From: a@example.org\r\nSubject: small 2\r\n\r\nhi\r\n"};
    large_size = mail.front().size();
    dovecot.write_maildir("bob", "INBOX", mail);
  }
  if (!platform::store_secret(2, "secret")) die("could not keep the password");
  {
    auto g = db::lock_db(*state->db);
    auto st = g->prepare(
        "INSERT INTO accounts(id, name, email, imap_host, imap_port, imap_security, username, auth) "
        "VALUES(2, 'Large', 'bob@example.org', 'localhost', ?1, 'tls', 'bob', 'password')");
    if (!st || !st->bind(1, static_cast<std::int64_t>(dovecot.tls_port())).run()) die("account");
  }
  const bench::PeakRss large_memory;
  const auto large_start = Clock::now();
  state->engines.start(2);
  if (!testing::wait_until(
          [&] {
            return value(work / "mail.db", "SELECT count(*) FROM messages WHERE account_id=2 AND folder='INBOX'") >= 3;
          },
          std::chrono::minutes(5)))
    die("the large message was not stored");
  fmt::print(
      "tovrel sync of a folder holding a {:.1f} MB message: {:.2f} s, peak RSS {:.1f} MB (at its start {:.1f} MB; "
      "goal: under 100)\n",
      large_size / 1e6, seconds_since(large_start), large_memory.peak_mb(), large_memory.start_mb());
  state->engines.stop_all();
  platform::use_credential_store(nullptr);
  return 0;
}
