#include "lib/fair_pool.h"

#include <algorithm>
#include <exception>

#include "lib/log.h"

namespace tovrel {

FairPool::FairPool(unsigned threads, unsigned per_lane) : per_lane_(std::max(1u, per_lane)) {
  turn_ = lanes_.end();
  threads = std::max(1u, threads);
  workers_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this](std::stop_token stop) { work(stop); });
}

FairPool::~FairPool() {
  for (auto& w : workers_) w.request_stop();
  ready_.notify_all();
  workers_.clear();  // joins
}

FairPool::Lane* FairPool::next_lane() {
  if (lanes_.empty()) return nullptr;
  auto it = turn_ == lanes_.end() ? lanes_.begin() : turn_;
  for (std::size_t n = 0; n < lanes_.size(); ++n) {
    Lane* lane = *it;
    if (++it == lanes_.end()) it = lanes_.begin();
    if (!lane->queue_.empty() && lane->running_ < per_lane_) {
      turn_ = it;  // the lane after this one is looked at first next time
      return lane;
    }
  }
  return nullptr;
}

void FairPool::work(std::stop_token stop) {
  std::unique_lock lock(mu_);
  Lane* lane = nullptr;  // the lane whose job this worker runs next
  while (true) {
    if (lane == nullptr && !ready_.wait(lock, stop, [&] { return (lane = next_lane()) != nullptr; })) return;
    std::function<void()> job = std::move(lane->queue_.front());
    lane->queue_.pop_front();
    ++lane->running_;
    lock.unlock();
    // A job reports its failure through what it fills in; what it throws instead is a fault
    // of the job, logged here because nothing may leave the worker.
    try {
      job();
    } catch (const std::exception& e) {
      log::error(log::kLib, "a job of the worker pool failed: {}", e.what());
    } catch (...) {
      log::error(log::kLib, "a job of the worker pool failed with an unknown exception");
    }
    job = nullptr;  // what the job captured goes before the lane hears that it ended
    lock.lock();
    Lane* done = lane;
    if (--done->running_ == 0 && done->closing_) idle_.notify_all();
    if (stop.stop_requested()) return;
    // This worker goes on with the next lane in turn. When that is another one, the slot that
    // came free on this lane goes to a sleeping worker (this lane's queued jobs woke nobody
    // while it ran all it may).
    lane = next_lane();
    if (lane != done && !done->closing_ && !done->queue_.empty() && done->running_ < per_lane_) ready_.notify_one();
  }
}

FairPool::Lane::Lane(FairPool& pool) : pool_(pool) {
  std::lock_guard lock(pool_.mu_);
  at_ = pool_.lanes_.insert(pool_.lanes_.end(), this);
}

FairPool::Lane::~Lane() {
  std::unique_lock lock(pool_.mu_);
  closing_ = true;
  queue_.clear();
  pool_.idle_.wait(lock, [&] { return running_ == 0; });
  if (pool_.turn_ == at_) pool_.turn_ = std::next(at_);
  pool_.lanes_.erase(at_);
}

void FairPool::Lane::run(std::function<void()> job) {
  bool room = false;
  {
    std::lock_guard lock(pool_.mu_);
    queue_.push_back(std::move(job));
    room = running_ + queue_.size() <= pool_.per_lane_;
  }
  // A lane that already runs as many jobs as it may gets its next one from a worker that
  // finishes; waking an idle one would only send it back to sleep.
  if (room) pool_.ready_.notify_one();
}

FairPool& shared_workers() {
  static FairPool pool(std::clamp(std::thread::hardware_concurrency(), 2u, 9u) - 1, 4);
  return pool;
}

}  // namespace tovrel
