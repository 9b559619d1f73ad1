// Figures of the page's command bridge in the real program, run on demand inside a desktop
// session of its own:
//   dbus-run-session -- tests/harness/desktop-session BUILD/bench/bridge_bench
//
// It starts the program through WebKitWebDriver (temporary home and XDG folders, empty
// store) and prints:
//   - the round trip of a call from the page to the back end and back, for a command that
//     runs on the main thread (get_status) and for the cheapest task commands (get_accounts
//     and storage_info on the empty store): 1,000 sequential awaited calls each, timed in the
//     page with performance.now(), as p50 and p99 in microseconds (see kRoundTrips for how a
//     millisecond clock times one call), plus the means of 1,000 calls back to back and of
//     1,000 calls each after 2 ms of idle page;
//   - the start: the wall time of the session request (from sending POST /session, which
//     makes the driver start the program, until the driver answers with the session), and,
//     from the page's performance.timing (epoch milliseconds on the same clock), the time
//     from that request to the page's navigationStart and to its loadEventEnd.
//
// With --store DIR (the read-side store of generated_store.h, generated there when missing;
// --messages N and --seed S as for read_bench) it times instead the inbox's list (100 rows)
// as the page waits for it, timed as above over --calls sequential calls (300), beside the
// same command's own time in this process on the same store (the reader connection and the
// answer's JSON text, as the dispatcher hands it on: the streaming writer, and the tree built
// and dumped as before; and the command alone again on a thread woken after the page's
// pause, which is how the program's worker meets it), and the page's JSON.parse of that answer. Each --binary PATH
// (given once or more) is started as well, taking turns with this build's program over --rounds starts (3), so that an
// older build is measured beside this one under the same load:
//   dbus-run-session -- tests/harness/desktop-session BUILD/bench/bridge_bench --store DIR
//       [--binary OLD/tovrel] [--calls N] [--rounds N]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "commands/json_shapes.h"
#include "commands/list_conversations.h"
#include "convs/conv_list.h"
#include "db/handle.h"
#include "fail.h"
#include "generated_store.h"
#include "harness/temp_dir.h"
#include "harness/webdriver.h"
#include "lib/clock.h"
#include "measure.h"
#include "page_program.h"

using nlohmann::json;
using tovrel::testing::WebDriver;
namespace fs = std::filesystem;

namespace {

using tovrel::bench::check;
using tovrel::bench::die;

// performance.now() in WebKit ticks in whole milliseconds, too coarse for one call. Each timed
// call therefore starts on a tick edge, and the unused part of the tick it ends in is found
// by counting spin-loop turns until the next edge, at a rate calibrated over a few hundred
// ticks around the series; that edge starts the next call. Spinning keeps the page busy for up
// to a tick before each call, so the series also runs plainly, back to back, and after 2 ms of
// idle page, each timed as a whole (means only: a tick is far longer than one call).
constexpr const char* kRoundTrips = R"js(
const [cmd, args, count, done] = arguments;
const now = () => performance.now();
const call = () => window.tovrel.invoke(cmd, args);
// Spins until the clock ticks; the new value and the turns it took.
const spin = () => { const t = now(); let n, i = 0; while ((n = now()) === t) ++i; return [n, i]; };
const median = (xs) => xs.slice().sort((a, b) => a - b)[xs.length >> 1];
const calibrate = () => {
  const ticks = [], turns = [];
  let [edge] = spin();
  for (let i = 0; i < 300; ++i) { const [next, n] = spin(); ticks.push(next - edge); turns.push(n); edge = next; }
  return [median(ticks), median(turns)];
};
(async () => {
  for (let i = 0; i < 100; ++i) await call();  // warm up
  const [tick, before] = calibrate();
  const ends = [];
  let [t0] = spin();
  for (let i = 0; i < count; ++i) {
    await call();
    const t1 = now();
    const [edge, rest] = spin();
    ends.push([t1 - t0, rest]);
    t0 = edge;
  }
  const [, after] = calibrate();
  const perTick = (before + after) / 2;
  const micros = ends.map(([whole, rest]) => (whole + tick - (rest / perTick) * tick) * 1000);
  let start = now();
  for (let i = 0; i < count; ++i) await call();
  const backToBack = (now() - start) * 1000 / count;
  let idle = 0;
  for (let i = 0; i < count; ++i) {
    await new Promise((r) => setTimeout(r, 2));
    const t = now();
    await call();
    idle += now() - t;
  }
  done({ micros, backToBack, idle: idle * 1000 / count, tick, drift: after / before - 1 });
})().catch((e) => done({ error: String(e) }));
)js";

// The page's JSON.parse of one answer as the bridge hands it over (the answer in its
// envelope), over `count` parses, in microseconds each; and the answer's length.
constexpr const char* kParse = R"js(
const [cmd, args, count, done] = arguments;
(async () => {
  const text = '{"ok":' + JSON.stringify(await window.tovrel.invoke(cmd, args)) + '}';
  const t = performance.now();
  for (let i = 0; i < count; ++i) JSON.parse(text);
  done({ micros: (performance.now() - t) * 1000 / count, chars: text.length });
})().catch((e) => done({ error: String(e) }));
)js";

double percentile(std::vector<double> xs, double p) {
  std::sort(xs.begin(), xs.end());
  const std::size_t i = std::min(xs.size() - 1, static_cast<std::size_t>(p * static_cast<double>(xs.size())));
  return xs[i];
}

template <class T>
T check(tovrel::testing::WdResult<T> r, const char* what) {
  if (!r) die(std::string(what) + ": " + tovrel::testing::describe(r.error()));
  if constexpr (!std::is_void_v<T>) return std::move(*r);
}

// The page's round trips of one series (kRoundTrips), in microseconds.
json page_series(WebDriver& wd, const char* command, const json& args, int calls) {
  json r = check(wd.execute_async(kRoundTrips, json::array({command, args, calls})), command);
  if (r.contains("error")) die(std::string(command) + ": " + r["error"].dump());
  return r;
}

std::string p50_p99(const std::vector<double>& micros) {
  return fmt::format("p50 {:6.0f}  p99 {:6.0f}", percentile(micros, 0.50), percentile(micros, 0.99));
}

// The inbox's list in the page beside the command's own time; see the head of this file.
int list_series(const tovrel::bench::StoreOptions& store, std::vector<std::string> binaries, int calls, int rounds) {
  using namespace tovrel;
  tovrel::testing::TempDir work;
  const fs::path dir = store.dir.value_or(work / "store");
  fs::create_directories(dir);
  const fs::path db_path = fs::absolute(dir / "mail.db");
  bench::ensure_generated_store(db_path, store.messages, store.seed);
  bench::point_accounts_at_closed_port(db_path);
  binaries.insert(binaries.begin(), TOVREL_BINARY);
  const json args = {{"view", "inbox"}, {"account", nullptr}, {"query", ""}, {"limit", 100}};

  std::printf("load average before the runs: %s (%ld cores)\n", bench::load_average().c_str(),
              sysconf(_SC_NPROCESSORS_ONLN));
  struct Figures {
    std::vector<double> page, small, parse;
    double chars = 0;
  };
  std::vector<Figures> figures(binaries.size());
  std::vector<double> own_text, own_tree, own_rows, own_cold;
  // The three ways taking turns call by call, so that the machine's load falls on each alike.
  auto own_time = [&] {
    auto reader = check(db::open_reader(db_path), "reader");
    auto rows = [&] {
      auto guard = db::lock_db_reader(*reader);
      return check(convs::build_conv_list(guard.conn(), "inbox", std::nullopt, "", 100, unix_time_now()), "list");
    };
    const std::function<void()> ways[] = {
        [&] { check(commands::list_conversations(*reader, "inbox", std::nullopt, "", 100), "list"); },
        [&] {
          commands::conv_list_json(rows()).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        },
        [&] { rows(); },
    };
    std::vector<double>* into[] = {&own_text, &own_tree, &own_rows};
    for (const auto& way : ways) way();  // warm-up
    for (int i = 0; i < calls / rounds; ++i) {
      for (int k = 0; k < 3; ++k) {
        const int w = (i + k) % 3;
        const auto t = std::chrono::steady_clock::now();
        ways[w]();
        into[w]->push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t).count());
      }
    }
    // As the program runs it: on a thread that was not running (a worker woken for the call)
    // after a pause as long as the page's, with the caches no longer its own.
    for (int i = 0; i < calls / rounds / 2; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
      std::thread([&] {
        const auto t = std::chrono::steady_clock::now();
        ways[0]();
        own_cold.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t).count());
      }).join();
    }
  };
  for (int round = 0; round < rounds; ++round) {
    own_time();
    for (std::size_t b = 0; b < binaries.size(); ++b) {
      tovrel::testing::TempDir home;
      auto wd = bench::start_program(binaries[b], home.path(), db_path);
      const json list = page_series(*wd, "list_conversations", args, calls);
      for (const json& us : list["micros"]) figures[b].page.push_back(us.get<double>());
      const json small = page_series(*wd, "storage_info", json::object(), calls / 4);
      for (const json& us : small["micros"]) figures[b].small.push_back(us.get<double>());
      const json parse = check(wd->execute_async(kParse, json::array({"list_conversations", args, 200})), "parse");
      if (parse.contains("error")) die("parse: " + parse["error"].dump());
      figures[b].parse.push_back(parse["micros"].get<double>());
      figures[b].chars = parse["chars"].get<double>();
    }
    std::printf("  round %d of %d done (load %s)\n", round + 1, rounds, bench::load_average().c_str());
    std::fflush(stdout);
  }

  std::printf("\nlist_conversations of the inbox (100 rows), microseconds:\n");
  std::printf("  the command's own time in this process (the reader connection, %zu calls):\n", own_text.size());
  std::printf("    %-52s %s\n", "the rows alone (convs::build_conv_list)", p50_p99(own_rows).c_str());
  std::printf("    %-52s %s\n", "rows + tree + dump() (the answer as it was written)", p50_p99(own_tree).c_str());
  std::printf("    %-52s %s\n", "the command: rows + streaming writer", p50_p99(own_text).c_str());
  std::printf("    %-52s %s\n", "the same on a new thread after 3 ms idle", p50_p99(own_cold).c_str());
  for (std::size_t b = 0; b < binaries.size(); ++b) {
    const Figures& f = figures[b];
    std::printf("  %s (%zu calls over %d starts):\n", binaries[b].c_str(), f.page.size(), rounds);
    std::printf("    %-52s %s   (minus the command's own p50: %.0f, or %.0f after idle)\n",
                "the page's wait for the list", p50_p99(f.page).c_str(),
                percentile(f.page, 0.5) - percentile(own_text, 0.5),
                percentile(f.page, 0.5) - percentile(own_cold, 0.5));
    std::printf("    %-52s %s\n", "the page's wait for storage_info (a small task)", p50_p99(f.small).c_str());
    std::printf("    %-52s %6.0f   (%.0f characters)\n", "the page's JSON.parse of the answer",
                percentile(f.parse, 0.5), f.chars);
  }
  std::printf("  goal: the page's wait within 1500 of the command's own time\n");
  std::printf("load average after the runs: %s\n", bench::load_average().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  tovrel::bench::StoreOptions store;
  std::vector<std::string> binaries;
  int calls = 300, rounds = 3;
  bool with_store = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) die(a + " needs a value");
      return argv[++i];
    };
    if (tovrel::bench::take_store_option(store, argc, argv, i)) {
      with_store = true;
      continue;
    }
    if (a == "--binary")
      binaries.push_back(fs::absolute(value()).string());
    else if (a == "--calls")
      calls = std::max(4, std::stoi(value()));
    else if (a == "--rounds")
      rounds = std::max(1, std::stoi(value()));
    else
      die("unknown argument " + a);
  }
  if (with_store) return list_series(store, binaries, calls, rounds);

  tovrel::testing::TempDir home;
  tovrel::testing::WebDriverOptions options;
  options.binary = TOVREL_BINARY;
  options.env = tovrel::testing::program_environment(home.path());
  options.log = home / "output.txt";
  auto started = WebDriver::start(options);
  if (!started) {
    std::fprintf(stderr, "could not start the program: %s\n%s\n", describe(started.error()).c_str(),
                 tovrel::testing::read_file(home / "output.txt").c_str());
    return 1;
  }
  WebDriver& wd = **started;
  if (!wd.wait_for_page()) {
    std::fprintf(stderr, "the page did not load\n");
    return 1;
  }

  auto timing = wd.execute("return performance.timing.toJSON();");
  if (!timing) {
    std::fprintf(stderr, "%s\n", describe(timing.error()).c_str());
    return 1;
  }
  const double requested_ms =
      std::chrono::duration<double, std::milli>(wd.session_requested_at().time_since_epoch()).count();
  const double navigation_start = (*timing)["navigationStart"].get<double>();
  const double load_end = (*timing)["loadEventEnd"].get<double>();
  std::printf("start (empty store):\n");
  std::printf("  session request, program start until the driver has the session: %.0f ms\n",
              static_cast<double>(wd.session_request_time().count()) / 1000.0);
  std::printf("  session request -> page navigationStart: %.0f ms\n", navigation_start - requested_ms);
  std::printf("  page navigationStart -> loadEventEnd:    %.0f ms\n", load_end - navigation_start);
  std::printf("  session request -> page load event:      %.0f ms\n", load_end - requested_ms);

  constexpr int kCalls = 1000;
  std::printf("round trip from the page and back, %d sequential calls each (microseconds):\n", kCalls);
  const struct {
    const char* command;
    const char* runs;
  } series[] = {{"get_status", "main thread"}, {"get_accounts", "task"}, {"storage_info", "task"}};
  for (const auto& s : series) {
    auto r = wd.execute_async(kRoundTrips, json::array({s.command, json::object(), kCalls}));
    if (!r || r->contains("error")) {
      std::fprintf(stderr, "%s: %s\n", s.command, r ? (*r)["error"].dump().c_str() : describe(r.error()).c_str());
      return 1;
    }
    const auto micros = (*r)["micros"].get<std::vector<double>>();
    std::printf(
        "  %-12s (%-11s)  p50 %5.0f  p99 %5.0f  |  mean back to back %5.0f, after 2 ms idle %5.0f"
        "  [clock tick %.3g ms, spin rate drift %+.1f%%]\n",
        s.command, s.runs, percentile(micros, 0.50), percentile(micros, 0.99), (*r)["backToBack"].get<double>(),
        (*r)["idle"].get<double>(), (*r)["tick"].get<double>(), (*r)["drift"].get<double>() * 100);
  }
  return 0;
}
