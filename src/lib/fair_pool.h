// A pool of worker threads shared by several clients (the engines), each of which queues its
// jobs on a lane of its own. A lane runs at most a few jobs at a time, and the workers serve the
// lanes in turn, so one engine's first synchronisation of a large mailbox never starves the
// parsing of another's new mail.
//
//   FairPool::Lane lane(shared_workers());
//   lane.run([&slot, raw = std::move(raw)] { slot = parse(raw); });
//
// Jobs must not throw (one that does is caught and dropped: no exception leaves a worker).
// Every member may be called from any thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace tovrel {

class FairPool {
 public:
  // `threads` workers (at least one), of which one lane occupies at most `per_lane` at a time.
  FairPool(unsigned threads, unsigned per_lane);
  // Drops the jobs still queued and joins the workers; lanes must be gone before.
  ~FairPool();
  FairPool(const FairPool&) = delete;
  FairPool& operator=(const FairPool&) = delete;

  unsigned threads() const { return static_cast<unsigned>(workers_.size()); }
  unsigned per_lane() const { return per_lane_; }

  class Lane {
   public:
    explicit Lane(FairPool& pool);
    // Drops this lane's queued jobs and waits for those already running.
    ~Lane();
    Lane(const Lane&) = delete;
    Lane& operator=(const Lane&) = delete;

    // Queues `job` behind this lane's earlier jobs; they start in the order queued.
    void run(std::function<void()> job);

   private:
    friend class FairPool;
    FairPool& pool_;
    // Guarded by pool_.mu_.
    std::deque<std::function<void()>> queue_;
    unsigned running_ = 0;
    bool closing_ = false;           // its owner waits for its running jobs to end
    std::list<Lane*>::iterator at_;  // this lane's place in pool_.lanes_
  };

 private:
  void work(std::stop_token stop);
  // The next lane, after the one served last, with a queued job and room to run it; null
  // when there is none. The caller holds mu_.
  Lane* next_lane();

  // Constant after construction.
  const unsigned per_lane_;

  std::mutex mu_;
  std::condition_variable_any ready_;  // a job was queued on a lane with room for it
  std::condition_variable idle_;       // the last running job of a closing lane ended
  std::list<Lane*> lanes_;             // guarded by mu_; served in this order, round after round
  std::list<Lane*>::iterator turn_;    // guarded by mu_; the lane to look at first
  std::vector<std::jthread> workers_;  // last: they start once the members above exist
};

// The process's pool for parsing and compressing downloaded mail: a worker per core but one
// (the engine and writer threads need theirs), from 1 to 8, and at most 4 per lane. It starts
// on first use and lives until the process ends.
FairPool& shared_workers();

}  // namespace tovrel
