// Conversation-action figures, run on demand on the read benchmark's store:
//   act_bench --store DIR [--runs N]
//
// DIR is a store made by `read_bench --store DIR` (1,000,000 messages). Each run archives 100
// inbox conversations in one `act` call (`done`) and takes the batch back with `undo`, through
// the commands on the writer connection; it prints p50 and p95 of each over --runs runs after
// one warm-up run. The store is left as it was, apart from the rows' `created` stamps and an
// archive folder named for accounts that had none.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/conv_actions.h"
#include "db/handle.h"
#include "db/migrations.h"
#include "engine/registry.h"
#include "platform/app_handle.h"

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void die(const std::string& why) {
  std::fprintf(stderr, "act_bench: %s\n", why.c_str());
  std::exit(1);
}

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

void print(const char* what, std::vector<double> t) {
  std::sort(t.begin(), t.end());
  std::printf("  %-44s p50 %7.2f ms  p95 %7.2f ms  goal: under 50 ms\n", what, t[t.size() / 2], t[t.size() * 95 / 100]);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tovrel;
  std::filesystem::path dir;
  int runs = 20;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) die(a + " needs a value");
    if (a == "--store")
      dir = argv[++i];
    else if (a == "--runs")
      runs = std::max(1, std::atoi(argv[++i]));
    else
      die("unknown argument " + a);
  }
  if (dir.empty() || !std::filesystem::exists(dir / "mail.db")) die("--store DIR with a read_bench store is needed");
  auto writer = db::open_writer(dir / "mail.db");
  if (!writer) die(error_text(writer.error()));
  std::vector<std::string> convs;
  {
    auto g = db::lock_db(**writer);
    if (auto r = db::prepare_schema(g.conn()); !r) die(error_text(r.error()));
    // The generated accounts name no archive folder; archiving needs one.
    if (auto r = g->exec("UPDATE accounts SET archive_folder='Archive' WHERE archive_folder=''"); !r)
      die(error_text(r.error()));
    auto st =
        g->prepare("SELECT account_id || ':' || thread_id FROM thread_sum WHERE inbox=1 ORDER BY last DESC LIMIT 100");
    if (!st) die(error_text(st.error()));
    while (st->step().value_or(false)) convs.push_back(st->column_text(0));
  }
  std::printf("%zu inbox conversations, %d runs\n", convs.size(), runs);
  platform::AppSlot app;
  engine::Registry engines{app};
  std::vector<double> act_ms, undo_ms;
  for (int run = 0; run <= runs; ++run) {
    auto t = Clock::now();
    auto batch = commands::act(**writer, engines, actions::ActRequest{convs, "done", std::nullopt, ""});
    if (!batch) die(error_text(batch.error()));
    const double a = ms_since(t);
    t = Clock::now();
    if (auto r = commands::undo(**writer, engines, *batch); !r) die(error_text(r.error()));
    const double u = ms_since(t);
    if (run == 0) continue;  // the warm-up run
    act_ms.push_back(a);
    undo_ms.push_back(u);
  }
  print("act done, 100 conversations", act_ms);
  print("undo of that batch", undo_ms);
  return 0;
}
