// The shared worker pool: a lane runs at most its share of jobs at a time, lanes are served in
// turn, and a lane that goes drops what it still had queued.
#include "lib/fair_pool.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "harness/log_capture.h"

namespace tovrel {
namespace {

using namespace std::chrono_literals;

// A gate jobs wait at until the test opens it (or a generous timeout passes).
class Gate {
 public:
  void open() {
    {
      std::lock_guard lock(mu_);
      open_ = true;
    }
    cv_.notify_all();
  }
  bool wait() {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 20s, [&] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

// What jobs report: how many run at once at most, and the order they ran in.
struct Record {
  std::mutex mu;
  std::condition_variable cv;
  int running = 0;
  int most = 0;
  int ended = 0;
  std::string order;

  void begin(char lane) {
    std::lock_guard lock(mu);
    most = std::max(most, ++running);
    order += lane;
    cv.notify_all();
  }
  void end() {
    std::lock_guard lock(mu);
    --running;
    ++ended;
    cv.notify_all();
  }
  template <class Pred>
  bool wait_for(Pred pred) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, 20s, pred);
  }
};

TEST(FairPool, ALaneRunsAtMostItsShareAtOnce) {
  FairPool pool(8, 4);
  Record r;
  Gate gate;
  FairPool::Lane lane(pool);
  for (int i = 0; i < 12; ++i)
    lane.run([&] {
      r.begin('a');
      gate.wait();
      r.end();
    });
  ASSERT_TRUE(r.wait_for([&] { return r.running == 4; }));
  gate.open();
  ASSERT_TRUE(r.wait_for([&] { return r.ended == 12; }));
  EXPECT_EQ(r.most, 4);
}

// One worker and a share of one: once the first job lets go, the two lanes take turns, so the
// lane that queued late does not wait for all of the other's work.
TEST(FairPool, LanesAreServedInTurn) {
  FairPool pool(1, 1);
  Record r;
  Gate gate;
  FairPool::Lane a(pool), b(pool);
  a.run([&] {
    r.begin('a');
    gate.wait();
    r.end();
  });
  ASSERT_TRUE(r.wait_for([&] { return r.running == 1; }));
  for (int i = 0; i < 5; ++i) a.run([&] { r.begin('a'), r.end(); });
  for (int i = 0; i < 3; ++i) b.run([&] { r.begin('b'), r.end(); });
  gate.open();
  ASSERT_TRUE(r.wait_for([&] { return r.ended == 9; }));
  EXPECT_EQ(r.order, "abababaaa");
}

// A lane that goes drops its queued jobs (what they hold goes with them) and waits for the one
// running; the pool serves other lanes on.
TEST(FairPool, ALaneThatGoesDropsItsQueuedJobsAndWaitsForTheRunningOne) {
  FairPool pool(1, 1);
  Record r;
  Gate gate;
  auto lane = std::make_unique<FairPool::Lane>(pool);
  lane->run([&] {
    r.begin('a');
    gate.wait();
    r.end();
  });
  ASSERT_TRUE(r.wait_for([&] { return r.running == 1; }));
  // Each queued job holds a token; the token's end tells that the job was dropped.
  int dropped = 0;
  auto token = [&] {
    return std::shared_ptr<void>(nullptr, [&](void*) {
      std::lock_guard lock(r.mu);
      ++dropped;
      r.cv.notify_all();
    });
  };
  for (int i = 0; i < 3; ++i) lane->run([&, t = token()] { r.begin('x'), r.end(); });
  std::jthread closing([&] { lane.reset(); });
  ASSERT_TRUE(r.wait_for([&] { return dropped == 3; }));
  EXPECT_EQ(r.ended, 0);  // the running job still runs
  gate.open();
  closing.join();
  EXPECT_EQ(r.ended, 1);
  EXPECT_EQ(r.order, "a");

  FairPool::Lane other(pool);
  other.run([&] { r.begin('b'), r.end(); });
  ASSERT_TRUE(r.wait_for([&] { return r.ended == 2; }));
  EXPECT_EQ(r.order, "ab");
}

// What a job throws is a fault of the job: it is logged, and the worker goes on with the next.
TEST(FairPool, AJobThatThrowsIsLoggedAndTheWorkerGoesOn) {
  testing::LogCapture log;
  FairPool pool(1, 1);
  Gate done;
  {
    FairPool::Lane lane(pool);
    lane.run([] { throw std::runtime_error("the job's own fault"); });
    lane.run([&] { done.open(); });
    ASSERT_TRUE(done.wait());
  }
  EXPECT_NE(log.text().find("a job of the worker pool failed: the job's own fault"), std::string::npos) << log.text();
}

}  // namespace
}  // namespace tovrel
