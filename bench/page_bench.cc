// Figures of the interface on the read-side store, run on demand inside a desktop session of
// its own:
//   dbus-run-session -- tests/harness/desktop-session BUILD/bench/page_bench
//       [--store DIR] [--messages N] [--seed S] [--runs N] [--binary PATH]...
//
// With --binary (given once or more) the runs start those programs instead of this build's,
// taking turns run by run, and the figures are printed for each: an older build measured
// beside this one in one run, under the same load.
// The store is generated_store.h's (1,000,000 messages; with --store it is kept in DIR and
// reused, and read_bench --store DIR leaves the same one). Its accounts are pointed at a
// closed port on this machine, as the page tests' accounts are, so that their engines only
// report themselves offline. Each run starts the real program through WebKitWebDriver with a
// new home whose data folder links to the store, and measures:
//   - the start: from sending the session request (which makes the driver start the program)
//     to the first list rows painted, without a boot cache (a new home) and with one (the same
//     home started again: the cached inbox is drawn first, then the store's rows). "Painted" is
//     the page's User Timing mark set from a task queued in the animation-frame callback after
//     the rows were put in the DOM, so after that frame was rendered; the mark's time plus
//     performance.timeOrigin is on the same epoch clock as the request;
//   - a click on each view in the sidebar (WebDriver's element click): from the click event's
//     dispatch in the page to the frame after #rows holds the rows of that view, found by a
//     MutationObserver on #rows whose callback queues a task from the next animation frame and
//     records the row ids then. A first visit waits for the store's answer; a second visit
//     draws the page's cached answer at once (and the fresh one after it);
//   - the command alone, list_conversations of each view through the bridge, timed in the page.
// Every drawn list is checked against the command's answer (the same conversation ids).
// Figures are p50 and max over the runs (the inbox's second visit and the command: over all
// their samples), with the machine's load before and after: other processes share its cores.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "fail.h"
#include "generated_store.h"
#include "harness/temp_dir.h"
#include "harness/webdriver.h"
#include "measure.h"
#include "page_program.h"

using namespace tovrel;
using nlohmann::json;
using testing::WebDriver;
namespace fs = std::filesystem;

namespace {

using bench::check;
using bench::die;
using bench::point_accounts_at_closed_port;
using bench::start_program;

template <class T>
T check(testing::WdResult<T> r, const char* what) {
  if (!r) die(std::string(what) + ": " + testing::describe(r.error()));
  if constexpr (!std::is_void_v<T>) return std::move(*r);
}

double epoch_ms(std::chrono::system_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
}

struct Series {
  std::vector<double> ms;
  void add(double v) { ms.push_back(v); }
  std::string text() const {
    if (ms.empty()) return "      -              -   ";
    std::vector<double> s = ms;
    std::sort(s.begin(), s.end());
    return fmt::format("p50 {:7.1f} ms  max {:7.1f} ms", s[s.size() / 2], s.back());
  }
};

// Waits for the start-up marks and answers them with the page's time origin and the ids of
// the rows in the list.
// Answers once the splash is gone (at most 10 s).
constexpr const char* kSplashGone = R"js(
const done = arguments[arguments.length - 1];
const started = performance.now();
const poll = () => {
  if (document.getElementById("splash") && performance.now() - started < 10000) return setTimeout(poll, 5);
  done(true);
};
poll();
)js";

constexpr const char* kStartMarks = R"js(
const done = arguments[arguments.length - 1];
const started = performance.now();
const mark = (name) => { const m = performance.getEntriesByName(name); return m.length ? m[0].startTime : null; };
const poll = () => {
  const list = mark("list-painted");
  if (list === null && performance.now() - started < 60000) return setTimeout(poll, 5);
  done({
    origin: performance.timeOrigin || performance.timing.navigationStart,
    navigationStart: performance.timing.navigationStart,
    boot: mark("boot-rows-painted"),
    list,
    ids: [...document.querySelectorAll("#rows .row")].map((r) => r.dataset.id),
  });
};
poll();
)js";

// Watches #rows and the next click; the frames after each change of the rows are recorded
// with the row ids they showed.
constexpr const char* kWatch = R"js(
const rows = document.getElementById("rows");
const rec = { click: null, frames: [] };
const ids = () => [...rows.querySelectorAll(".row")].map((r) => r.dataset.id);
const seen = new MutationObserver(() => {
  const dom = performance.now(), now = ids();
  requestAnimationFrame(() => setTimeout(() => rec.frames.push({ dom, at: performance.now(), ids: now }), 0));
});
seen.observe(rows, { childList: true });
rec.stop = () => seen.disconnect();
document.addEventListener("click", () => { rec.click = performance.now(); }, { capture: true, once: true });
window.__pageBench = rec;
)js";

// Waits until the click came and the rows have not changed for 400 ms (at most 30 s after
// the click), then answers the record.
constexpr const char* kCollect = R"js(
const done = arguments[arguments.length - 1];
const rec = window.__pageBench;
const started = performance.now();
const poll = () => {
  const t = performance.now();
  const last = rec.frames.length ? rec.frames[rec.frames.length - 1].at : null;
  const settled = rec.click !== null && last !== null && t - last > 400;
  if (!settled && t - started < 30000) return setTimeout(poll, 20);
  rec.stop();
  done({ click: rec.click, frames: rec.frames });
};
poll();
)js";

// Waits up to 10 s for the page's boot cache in local storage; answers whether it is there.
constexpr const char* kBootSaved = R"js(
const done = arguments[arguments.length - 1];
const started = performance.now();
const poll = () => {
  if (localStorage.getItem("tovrel-boot")) return done(true);
  if (performance.now() - started > 10000) return done(false);
  setTimeout(poll, 50);
};
poll();
)js";

// The command alone through the bridge: `count` awaited calls, in milliseconds.
constexpr const char* kCommand = R"js(
const [view, count, done] = arguments;
(async () => {
  const ms = [];
  let ids = [];
  for (let i = 0; i < count; ++i) {
    const t = performance.now();
    const res = await window.tovrel.invoke("list_conversations", { view, account: null, query: "", limit: 100 });
    ms.push(performance.now() - t);
    ids = res.convs.map((c) => c.id);
  }
  done({ ms, ids });
})().catch((e) => done({ error: String(e) }));
)js";

std::set<std::string> id_set(const json& ids) { return ids.get<std::set<std::string>>(); }

// The ids of the view's 100 rows as the command answers them, and its timings.
json command_answer(WebDriver& wd, const std::string& view, int count) {
  json r = check(wd.execute_async(kCommand, json::array({view, count})), "list_conversations");
  if (r.contains("error")) die(view + ": " + r["error"].get<std::string>());
  return r;
}

const char* kViews[] = {"pinned", "snoozed", "done", "drafts", "sent", "spam", "trash", "inbox"};

struct ViewFigures {
  Series first, again, command;
  Series first_dom, again_dom;  // from the click until the rows were in the DOM
  std::size_t rows = 0;
};

struct ClickTimes {
  double dom = 0;      // the rows in the DOM
  double painted = 0;  // the frame after that rendered
};

// Clicks the view's sidebar entry and answers the milliseconds from the click to the first
// frame showing the command's rows.
ClickTimes click_view(WebDriver& wd, const std::string& view, const std::set<std::string>& want) {
  check(wd.execute(kWatch), "watch");
  const json button = check(wd.find_element("#side .nav[data-view=\"" + view + "\"]"), "find the view");
  check(wd.click(button), "click");
  const json rec = check(wd.execute_async(kCollect), "collect");
  if (rec["click"].is_null()) die(view + ": the click did not reach the page");
  for (const json& f : rec["frames"]) {
    const double click = rec["click"].get<double>();
    if (id_set(f["ids"]) == want) return {f["dom"].get<double>() - click, f["at"].get<double>() - click};
  }
  die(view + ": the list never showed the command's rows (" + rec.dump().substr(0, 400) + ")");
}

// The figures of one program over its runs.
struct Figures {
  Series cold, cold_nav, warm_boot, warm_list;
  std::map<std::string, ViewFigures> views;
  std::size_t inbox_rows = 0;
};

// One run of `binary`: a new home started twice, the views clicked in the first start.
void run_once(const std::string& binary, const fs::path& db_path, int run, Figures& fig) {
  testing::TempDir home;
  for (int start = 0; start < 2; ++start) {
    auto wd = start_program(binary, home.path(), db_path);
    const double requested = epoch_ms(wd->session_requested_at());
    const json marks = check(wd->execute_async(kStartMarks), "start marks");
    if (marks["list"].is_null()) die("the list was not painted within a minute");
    const json inbox = command_answer(*wd, "inbox", 1);
    if (id_set(marks["ids"]) != id_set(inbox["ids"])) die("the start-up list is not the inbox's answer");
    fig.inbox_rows = inbox["ids"].size();
    const double origin = marks["origin"].get<double>();
    if (start == 0) {
      if (!marks["boot"].is_null()) die("a new home drew a boot cache");
      fig.cold.add(origin + marks["list"].get<double>() - requested);
      fig.cold_nav.add(marks["navigationStart"].get<double>() - requested);
      // The views, each clicked twice: first with no answer in the page, then with one. The
      // clicks come once the splash's fade is over: while it runs, every frame blends the
      // whole window, which a view switch then pays for too.
      check(wd->execute_async(kSplashGone), "splash");
      for (int pass = 0; pass < 2; ++pass) {
        for (const std::string view : kViews) {
          ViewFigures& f = fig.views[view];
          const json answer = command_answer(*wd, view, pass == 0 ? 1 : 5);
          if (pass == 1) {
            for (const json& ms : answer["ms"]) f.command.add(ms.get<double>());
          }
          f.rows = answer["ids"].size();
          const ClickTimes t = click_view(*wd, view, id_set(answer["ids"]));
          const bool first = pass == 0 && view != "inbox";
          (first ? f.first : f.again).add(t.painted);
          (first ? f.first_dom : f.again_dom).add(t.dom);
        }
      }
      // The page writes its boot cache a second after the inbox was drawn; WebKit writes
      // local storage to disk shortly after that.
      const json saved = check(wd->execute_async(kBootSaved), "boot cache");
      if (!saved.get<bool>()) std::printf("  run %d: the page wrote no boot cache\n", run + 1);
      std::this_thread::sleep_for(std::chrono::seconds(2));
    } else {
      if (marks["boot"].is_null()) {
        std::printf("  run %d: the second start found no boot cache\n", run + 1);
      } else {
        fig.warm_boot.add(origin + marks["boot"].get<double>() - requested);
      }
      fig.warm_list.add(origin + marks["list"].get<double>() - requested);
    }
  }
}

void print_figures(const Figures& fig, int runs) {
  std::printf("program start (session request) to the first painted list rows, inbox of %zu rows, %d runs:\n",
              fig.inbox_rows, runs);
  std::printf("  %-58s %s   goal: under 1 s\n", "new home, rows from the store", fig.cold.text().c_str());
  std::printf("  %-58s %s\n", "  of which: session request to the page's navigationStart", fig.cold_nav.text().c_str());
  std::printf("  %-58s %s\n", "same home again: the boot cache's rows", fig.warm_boot.text().c_str());
  std::printf("  %-58s %s\n", "same home again: the store's rows", fig.warm_list.text().c_str());
  std::printf("\nclick on a view to its rows painted (%d runs; inbox only again, as it was loaded at start):\n", runs);
  for (const std::string view : kViews) {
    const ViewFigures& f = fig.views.at(view);
    std::printf("  %-8s %3zu rows  first visit %s  again %s\n", view.c_str(), f.rows, f.first.text().c_str(),
                f.again.text().c_str());
    std::printf("  %-17s rows in the DOM %s        %s  | the command alone %s\n", "", f.first_dom.text().c_str(),
                f.again_dom.text().c_str(), f.command.text().c_str());
  }
  std::printf("  goal: under 100 ms\n");
}

}  // namespace

int main(int argc, char** argv) {
  bench::StoreOptions store;
  int runs = 5;
  std::vector<std::string> binaries;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) die(a + " needs a value");
      return argv[++i];
    };
    if (bench::take_store_option(store, argc, argv, i)) continue;
    if (a == "--runs")
      runs = std::max(1, std::stoi(value()));
    else if (a == "--binary")
      binaries.push_back(fs::absolute(value()).string());
    else
      die("unknown argument " + a);
  }
  if (binaries.empty()) binaries.push_back(TOVREL_BINARY);

  testing::TempDir work;
  const fs::path dir = store.dir.value_or(work / "store");
  fs::create_directories(dir);
  const fs::path db_path = fs::absolute(dir / "mail.db");
  bench::ensure_generated_store(db_path, store.messages, store.seed);
  point_accounts_at_closed_port(db_path);

  std::printf("load average before the runs: %s (%ld cores)\n", bench::load_average().c_str(),
              sysconf(_SC_NPROCESSORS_ONLN));
  std::vector<Figures> figures(binaries.size());
  for (int run = 0; run < runs; ++run) {
    for (std::size_t b = 0; b < binaries.size(); ++b) run_once(binaries[b], db_path, run, figures[b]);
    std::printf("  run %d of %d done (load %s)\n", run + 1, runs, bench::load_average().c_str());
    std::fflush(stdout);
  }
  for (std::size_t b = 0; b < binaries.size(); ++b) {
    std::printf("\n== %s\n", binaries[b].c_str());
    print_figures(figures[b], runs);
  }
  std::printf("load average after the runs: %s\n", bench::load_average().c_str());
  return 0;
}
