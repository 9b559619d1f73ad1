/*
 * Tests the engine registry, the wake signal and the status reports without any mail server. A
 * Probe takes the engine's place: the registry runs its task on other threads, and the task counts
 * starts, wake-ups and live engines while the test waits on the probe's condition variable. The
 * WakeSignal tests use the signal alone, and the status tests compare what get_status answers with
 * the events a recording handle receives. The start-up test fills the accounts table and lets
 * start_stored_engines read it.
 */
#include "engine/registry.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <condition_variable>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "app/setup.h"
#include "commands/get_status.h"
#include "engine/status.h"
#include "harness/log_capture.h"
#include "harness/recording_handle.h"
#include "harness/test_state.h"

namespace tovrel::engine {
namespace {

using namespace std::chrono_literals;
using tovrel::testing::TestState;

// A stand-in for the engine: records what it sees and waits on its wake signal until stopped.
// Every change is announced on `changed`, so a test waits for the state it needs.
struct Probe {
  std::mutex mu;
  std::condition_variable changed;
  std::vector<std::int64_t> started;  // account of every task that started; guarded by mu
  std::atomic<int> wakes{0};
  std::atomic<int> alive{0};
  // The highest value alive has reached. It shows an overlap of two engines even after one of them
  // has ended.
  std::atomic<int> most_alive{0};
  std::atomic<bool> saw_full{false};

  // The counters change without mu, so taking the lock here, even for an empty block, is what
  // prevents a lost notification. A waiter that has just found its condition false holds mu until
  // it sleeps, and so the notify cannot fall between its check and its sleep.
  void announce() {
    { std::lock_guard lock(mu); }
    changed.notify_all();
  }

  // Waits until `ready` (called with mu held) holds; false after 5 s.
  bool wait(const std::function<bool()>& ready) {
    std::unique_lock lock(mu);
    return changed.wait_for(lock, 5s, ready);
  }

  // The task captures the probe by pointer, so its engines have to end before the probe is
  // destroyed.
  EngineTask task() {
    return [this](std::int64_t account, std::shared_ptr<WakeSignal> wake, std::shared_ptr<std::atomic<bool>> full,
                  std::stop_token stop) {
      {
        std::lock_guard lock(mu);
        started.push_back(account);
      }
      int now = ++alive;
      // Raises the maximum without a lock. A failed exchange reloads seen, and the loop ends once
      // this thread's value is stored or another thread has stored one at least as high.
      for (int seen = most_alive.load(); now > seen && !most_alive.compare_exchange_weak(seen, now);) {
      }
      full->store(false);  // the first round consumes the flag it was created with
      announce();
      while (!stop.stop_requested()) {
        if (wake->wait_for(10s, stop)) {
          // The flag is taken before wakes is raised, so a test that has seen the new count can
          // read saw_full at once.
          if (full->exchange(false)) saw_full = true;
          ++wakes;
          announce();
        }
      }
      --alive;
      announce();
    };
  }
};

using tovrel::testing::RecordingHandle;

TEST(Registry, StartWakeAndStop) {
  TestState t;
  Probe probe;
  t.state->engines.set_task(probe.task());
  t.state->engines.start(7);
  ASSERT_TRUE(probe.wait([&] { return probe.alive == 1; }));

  t.state->engines.wake(7, /*full=*/false);
  // The first wake-up must be taken before the second is sent. A signal holds only one pending
  // notification, so two quick wakes could count as one.
  ASSERT_TRUE(probe.wait([&] { return probe.wakes == 1; }));
  EXPECT_FALSE(probe.saw_full);
  t.state->engines.wake(7, /*full=*/true);
  ASSERT_TRUE(probe.wait([&] { return probe.wakes == 2; }));
  EXPECT_TRUE(probe.saw_full);

  t.state->engines.set_status(7, "ok", 0, 0, "");
  t.state->engines.stop(7);
  EXPECT_EQ(probe.alive, 0) << "stop_engine waits for the engine to end";
  // Stopping an engine also drops its status: the "ok" set just before is gone from the answer.
  EXPECT_EQ(commands::get_status(t.reader(), t.state->engines)["accounts"].dump(), "[]");
  t.state->engines.wake(7, true);  // no engine: nothing happens
  t.state->engines.stop(7);
}

TEST(Registry, RestartReplacesTheEngine) {
  TestState t;
  Probe probe;
  t.state->engines.set_task(probe.task());
  t.state->engines.start(1);
  t.state->engines.start(1);
  // The task records its start before it looks at the stop token, so a first engine that is
  // stopped immediately still counts among the two.
  ASSERT_TRUE(probe.wait([&] { return probe.started.size() == 2 && probe.alive == 1; }));
  EXPECT_EQ(probe.most_alive, 1);  // the first had ended before the second began
  t.state->engines.stop_all();
  EXPECT_EQ(probe.alive, 0);
}

// One account never has two engines, however the calls race.
TEST(Registry, ConcurrentStartsLeaveOneEnginePerAccount) {
  TestState t;
  Probe probe;
  t.state->engines.set_task(probe.task());
  std::vector<std::thread> callers;
  for (int i = 0; i < 16; ++i) {
    callers.emplace_back([&, i] {
      for (int round = 0; round < 10; ++round) {
        t.state->engines.start(3);
        // Each caller stops the engine in about a third of its rounds, shifted by its index:
        // caller 4 does so in rounds 1, 4 and 7. Starts, stops and wakes of different callers thus
        // overlap.
        if (round % 3 == i % 3) t.state->engines.stop(3);
        t.state->engines.wake(3, round % 2 == 0);
      }
    });
  }
  for (auto& c : callers) c.join();
  EXPECT_EQ(probe.most_alive, 1);
  { EXPECT_LE(t.state->engines.accounts().size(), 1u); }
  t.state->engines.stop_all();
  EXPECT_EQ(probe.alive, 0);
}

TEST(WakeSignal, KeepsOnePendingWakeUp) {
  WakeSignal w;
  w.notify();
  w.notify();
  EXPECT_TRUE(w.wait_for(1s));
  EXPECT_FALSE(w.wait_for(20ms)) << "two notifications end only one wait";
  std::stop_source stop;
  stop.request_stop();
  // With nothing pending and the stop already requested, the wait returns false without using up
  // its ten seconds.
  EXPECT_FALSE(w.wait_for(10s, stop.get_token()));
}

TEST(WakeSignal, IsReadableForPollWhilePending) {
  WakeSignal w;
  ASSERT_GE(w.fd(), 0);
  auto readable = [&] {
    // A timeout of zero only looks at the descriptor and takes nothing from it, so the check can
    // be repeated.
    pollfd p{w.fd(), POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
  };
  EXPECT_FALSE(readable());
  w.notify();
  w.notify();
  EXPECT_TRUE(readable());
  EXPECT_TRUE(w.consume());
  EXPECT_FALSE(readable());
  EXPECT_FALSE(w.consume());
  w.notify();
  EXPECT_TRUE(w.wait_for(1s));
  EXPECT_FALSE(readable()) << "a wait that took the notification leaves nothing to poll";
}

TEST(SyncStatus, KeptBeforeTheHandleAndEmittedAfter) {
  TestState t;
  // No handle is set yet, so this status is only kept. It is not sent later either: the three
  // events below all come from calls made after the handle was set.
  t.state->engines.set_status(2, "syncing", 0, 0, "Connecting to Work\xe2\x80\xa6");
  EXPECT_EQ(commands::get_status(t.reader(), t.state->engines).dump(),
            R"({"accounts":[{"acc":2,"state":"syncing","done":0,"total":0,"message":"Connecting to Work…"}],)"
            R"("pendingOps":0,"outbox":0})");

  auto handle = std::make_shared<RecordingHandle>();
  t.state->app.set(handle);
  t.state->engines.set_status(2, "progress", 5, 40, "Syncing Work");
  t.state->engines.set_status(2, "progress", 5, 40, "Syncing Work");
  t.state->engines.set_status(1, "ok", 0, 0, "");
  const auto events = handle->events();
  ASSERT_EQ(events.size(), 3u) << "the same status twice is two events";
  EXPECT_EQ(events[0].first, "status");
  EXPECT_EQ(events[0].second.dump(), R"({"acc":2,"state":"progress","done":5,"total":40,"message":"Syncing Work"})");
  // Two operations are still open and the one inserted next is marked done, which gives the
  // pendingOps of 2 below.
  t.exec("INSERT INTO ops(account_id, batch, kind, run_at) VALUES(1, 'b', 'flag', 0), (1, 'b', 'move', 0)");
  t.exec("INSERT INTO ops(account_id, batch, kind, run_at, done) VALUES(1, 'b', 'flag', 0, 1)");
  t.exec("INSERT INTO outbox(account_id, draft, send_at) VALUES(1, '{}', 0)");
  EXPECT_EQ(commands::get_status(t.reader(), t.state->engines).dump(),
            R"({"accounts":[{"acc":1,"state":"ok","done":0,"total":0,"message":""},)"
            R"({"acc":2,"state":"progress","done":5,"total":40,"message":"Syncing Work"}],"pendingOps":2,"outbox":1})");
}

TEST(StartUp, StartsOneEnginePerStoredAccountAndWarnsWhenTheListFails) {
  TestState t;
  Probe probe;
  t.state->engines.set_task(probe.task());
  t.exec("INSERT INTO accounts(id, sort) VALUES(4, 2), (9, 1)");
  start_stored_engines(t.state);
  ASSERT_TRUE(probe.wait([&] { return probe.alive == 2; }));
  t.state->engines.stop_all();
  {
    std::lock_guard lock(probe.mu);
    EXPECT_EQ(std::set<std::int64_t>(probe.started.begin(), probe.started.end()), (std::set<std::int64_t>{4, 9}));
  }

  // The value does not fit a port number, whose maximum is 65535. One unreadable row fails the
  // whole list, so account 4, whose row is still good, gets no engine either.
  t.exec("UPDATE accounts SET imap_port=123456 WHERE id=9");
  tovrel::testing::LogCapture capture;
  start_stored_engines(t.state);
  EXPECT_NE(capture.text().find("[WARN] no engine started: could not read the accounts: column 9 (imap_port)"),
            std::string::npos)
      << capture.text();
  EXPECT_TRUE(t.state->engines.accounts().empty());
}

}  // namespace
}  // namespace tovrel::engine
