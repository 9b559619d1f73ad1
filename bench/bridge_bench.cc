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
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "harness/temp_dir.h"
#include "harness/webdriver.h"

using nlohmann::json;
using tovrel::testing::WebDriver;

namespace {

// performance.now() in WebKit ticks in whole milliseconds, too coarse for one call. Each timed
// call therefore starts on a tick edge, and the unused part of the tick it ends in is found
// by counting spin-loop turns until the next edge, at a rate calibrated over a few hundred
// ticks around the series; that edge starts the next call. Spinning keeps the page busy for up
// to a tick before each call, so the series also runs plainly, back to back, and after 2 ms of
// idle page, each timed as a whole (means only: a tick is far longer than one call).
constexpr const char* kRoundTrips = R"js(
const [cmd, count, done] = arguments;
const now = () => performance.now();
const call = () => window.tovrel.invoke(cmd);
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

double percentile(std::vector<double> xs, double p) {
  std::sort(xs.begin(), xs.end());
  const std::size_t i = std::min(xs.size() - 1, static_cast<std::size_t>(p * static_cast<double>(xs.size())));
  return xs[i];
}

}  // namespace

int main() {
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
    auto r = wd.execute_async(kRoundTrips, json::array({s.command, kCalls}));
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
