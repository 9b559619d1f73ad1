// Parse, store and index figures, run on demand:
//   parse_bench [--maildir DIR] [--count N] [--seed S] [--batch N] [--only-tovrel] [--sequential]
//
// Every file of a Maildir's cur/ is parsed, stored (messages, msg_refs, msg_fts, thread_sum
// through its triggers, bodies compressed) into a fresh store, in transactions of --batch
// messages (100) under the write lock, through the store pipeline as the engine does it: the
// files are read on one thread, parsed and compressed on the shared workers, and stored by
// the pipeline's writer. --sequential adds a run without the pipeline (all on one thread).
// Then `notmuch new` and `mu index` index the same Maildir into fresh databases of their own.
// Each of the three is reported with messages/s, MB/s and its peak resident memory; the page
// cache is warmed first so that none pays for the first read of the files.
//
// Without --maildir a corpus of --count messages (20,000, about 300 MB) is generated with
// bench/corpus/make_maildir.py into a temporary folder and removed afterwards.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "db/handle.h"
#include "db/messages.h"
#include "db/migrations.h"
#include "imap/sync/store_pipeline.h"
#include "lib/fair_pool.h"
#include "measure.h"

using namespace tovrel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Figures {
  std::string name;
  std::size_t messages = 0;
  double seconds = 0;
  long peak_rss_kb = 0;
};

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "parse_bench: %s\n", what.c_str());
  std::exit(1);
}

std::string read_file(const fs::path& p) {
  std::string out;
  std::ifstream in(p, std::ios::binary);
  std::error_code ec;
  out.resize(fs::file_size(p, ec));
  if (ec || !in.read(out.data(), static_cast<std::streamsize>(out.size()))) return {};
  return out;
}

// Runs argv as a child with `env` added, waits for it, and answers its wall time and peak RSS.
Figures run_child(const std::string& name, const std::vector<std::string>& argv,
                  const std::vector<std::string>& env = {}, bool quiet = true) {
  const bench::CommandRun r = bench::run_command(argv, env, quiet);
  if (!r.ok) die(name + " failed: " + argv[0]);
  Figures f;
  f.name = name;
  f.seconds = r.seconds;
  f.peak_rss_kb = r.peak_rss_kb;
  return f;
}

std::vector<fs::path> message_files(const fs::path& maildir) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(maildir / "cur"))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

// Maildir info flags after ":2,".
std::pair<bool, bool> maildir_flags(const fs::path& file) {
  const std::string name = file.filename().string();
  const std::size_t info = name.rfind(":2,");
  if (info == std::string::npos) return {false, false};
  const std::string flags = name.substr(info + 3);
  return {flags.find('S') != std::string::npos, flags.find('F') != std::string::npos};
}

// Ours, in a child process so that its peak RSS is its own.
Figures run_tovrel(const std::vector<fs::path>& files, const fs::path& work, int batch, bool only_sequential) {
  std::fflush(stdout);  // the child must not print the parent's buffered lines again
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid < 0) die("fork failed");
  if (pid == 0) {
    auto writer = db::open_writer(work / "mail.db");
    if (!writer) die(error_text(writer.error()));
    {
      auto g = db::lock_db(**writer);
      if (auto r = db::prepare_schema(g.conn()); !r) die(error_text(r.error()));
      if (auto r = g->exec("INSERT INTO accounts(id, email) VALUES(1, 'bench@example.org')"); !r)
        die(error_text(r.error()));
    }
    // As the engine stores downloaded mail: parsed and compressed on the shared workers while
    // the next files are read, each batch stored by the pipeline's writer in one transaction.
    imap::StorePipeline pipeline(**writer, only_sequential ? nullptr : &shared_workers());
    std::uint32_t uid = 0;
    for (std::size_t i = 0; i < files.size(); i += batch) {
      imap::PendingBatch pending = pipeline.batch({.account = 1, .folder = "INBOX", .role = "inbox"});
      for (std::size_t k = i; k < std::min(files.size(), i + batch); ++k) {
        const auto [seen, flagged] = maildir_flags(files[k]);
        pending.add({.uid = ++uid, .seen = seen, .flagged = flagged}, read_file(files[k]), 1);
      }
      if (auto r = pipeline.submit(std::move(pending), {}); !r) die(error_text(r.error()));
    }
    if (auto r = pipeline.finish(); !r) die(error_text(r.error()));
    std::printf("%s: longest hold of the write lock %.1f ms\n", only_sequential ? "tovrel seq" : "tovrel",
                (**writer).longest_hold().count() / 1000.0);
    std::fflush(stdout);
    _exit(0);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) < 0) die("wait4 failed");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die("the tovrel run failed");
  return Figures{only_sequential ? "tovrel seq" : "tovrel", files.size(),
                 std::chrono::duration<double>(Clock::now() - start).count(), usage.ru_maxrss};
}

bool have(const char* program) {
  return std::system(fmt::format("command -v {} >/dev/null 2>&1", program).c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<fs::path> maildir_arg;
  int count = 20'000;
  int seed = 1;
  int batch = 100;
  bool only_tovrel = false;
  bool sequential = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) die(a + " needs a value");
      return argv[++i];
    };
    if (a == "--maildir")
      maildir_arg = value();
    else if (a == "--count")
      count = std::stoi(value());
    else if (a == "--seed")
      seed = std::stoi(value());
    else if (a == "--batch")
      batch = std::max(1, std::stoi(value()));
    else if (a == "--only-tovrel")
      only_tovrel = true;
    else if (a == "--sequential")
      sequential = true;
    else
      die("unknown argument " + a);
  }

  char tmpl[] = "/tmp/tovrel-parse-bench-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) die("mkdtemp failed");
  const fs::path work = tmpl;
  const fs::path maildir = maildir_arg.value_or(work / "Maildir");
  if (!maildir_arg) {
    std::printf("generating %d messages (seed %d)...\n", count, seed);
    std::fflush(stdout);
    run_child("generator",
              {"/usr/bin/python3", TOVREL_SOURCE_DIR "/bench/corpus/make_maildir.py", maildir.string(), "--count",
               std::to_string(count), "--seed", std::to_string(seed)},
              {}, false);
  }
  const std::vector<fs::path> files = message_files(maildir);
  std::uintmax_t bytes = 0;
  for (const fs::path& f : files) bytes += fs::file_size(f);
  // Warm the page cache so that every indexer reads from memory.
  for (const fs::path& f : files) (void)read_file(f);
  std::printf("corpus: %zu files, %.1f MB\n\n", files.size(), bytes / 1e6);

  std::vector<Figures> results;
  fs::create_directories(work / "tovrel");
  results.push_back(run_tovrel(files, work / "tovrel", batch, false));
  results.back().messages = files.size();
  if (sequential) {
    fs::create_directories(work / "tovrel-seq");
    results.push_back(run_tovrel(files, work / "tovrel-seq", batch, true));
    results.back().messages = files.size();
  }

  if (!only_tovrel && have("notmuch")) {
    fs::remove_all(maildir / ".notmuch");
    const fs::path config = work / "notmuch-config";
    std::ofstream(config) << "[database]\npath=" << maildir.string()
                          << "\n[user]\nname=Bench\nprimary_email=bench@example.org\n"
                             "[new]\ntags=unread;inbox;\nignore=\n[maildir]\nsynchronize_flags=true\n";
    Figures f = run_child("notmuch new", {"notmuch", "--config=" + config.string(), "new", "--quiet"});
    f.messages = files.size();
    results.push_back(f);
    fs::remove_all(maildir / ".notmuch");
  } else if (!only_tovrel) {
    std::printf("notmuch is not installed (scripts/setup installs it)\n");
  }
  if (!only_tovrel && have("mu")) {
    const fs::path home = work / "mu";
    run_child("mu init", {"mu", "init", "--muhome=" + home.string(), "--maildir=" + maildir.string()});
    Figures f = run_child("mu index", {"mu", "index", "--muhome=" + home.string(), "--quiet"});
    f.messages = files.size();
    results.push_back(f);
  } else if (!only_tovrel) {
    std::printf("mu is not installed (scripts/setup installs maildir-utils)\n");
  }

  std::printf("%-12s %10s %10s %9s %13s\n", "indexer", "seconds", "msgs/s", "MB/s", "peak RSS MB");
  for (const Figures& f : results) {
    std::printf("%-12s %10.2f %10.0f %9.1f %13.1f\n", f.name.c_str(), f.seconds, f.messages / f.seconds,
                bytes / 1e6 / f.seconds, f.peak_rss_kb / 1024.0);
  }
  std::printf("\n");
  for (const Figures& f : results) {
    if (f.name == "notmuch new")
      std::printf("tovrel / notmuch rate: %.2f (goal: at least 3)\n", f.seconds / results[0].seconds);
    if (f.name == "mu index")
      std::printf("tovrel / mu index rate: %.2f (goal: at least 2)\n", f.seconds / results[0].seconds);
    if (f.name == "tovrel seq")
      std::printf("pipeline / without it (tovrel seq) rate: %.2f\n", f.seconds / results[0].seconds);
  }
  std::printf("tovrel peak RSS: %.1f MB (goal: under 120)\n", results[0].peak_rss_kb / 1024.0);

  std::error_code ec;
  fs::remove_all(work, ec);
  return 0;
}
