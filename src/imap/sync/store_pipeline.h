// Downloaded mail on its way into the store, as a pipeline: while the session downloads the
// next batch, the messages of the last ones are parsed, their bodies chosen, their snippets
// made and their bodies compressed on worker threads (a lane of a FairPool), and one writer
// thread stores the prepared rows batch by batch, in the order the batches were handed over.
//
// Each batch is stored in one transaction, together with what the caller puts in it (the
// folder state the batch covers), so what other connections see, and what survives a crash,
// is always whole batches with their state. The write lock is held only for the lookups and
// inserts of the prepared rows: no parsing or compression happens under it.
//
//   StorePipeline pipe(db, &shared_workers());
//   PendingBatch batch = pipe.batch({account, folder, role});
//   ... batch.add(meta, std::move(raw), fallback_date) for each downloaded message ...
//   TOVREL_TRY(pipe.submit(std::move(batch), {.finish = save the folder state}));
//   TOVREL_TRY(pipe.finish());
//
// Without workers the pipeline is the plain sequence: each message is parsed as it is added
// and each batch stored when it is handed over, on the caller's thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "db/connection.h"
#include "db/handle.h"
#include "db/messages.h"
#include "lib/error.h"
#include "lib/fair_pool.h"

namespace tovrel::imap {

// Where a batch is stored.
struct BatchTarget {
  std::int64_t account = 0;
  std::string folder;
  std::string role;
};

// A downloaded message: its server facts, and once parsed, its stored form.
struct Downloaded {
  std::uint32_t uid = 0;
  bool seen = false;
  bool flagged = false;
  bool partial = false;  // only the first bytes were fetched
  db::PreparedMessage message;
};

namespace detail {
struct BatchState;
}

// The messages of one batch in the order they were added; each is parsed as soon as it is
// added. Only the thread that made it adds to it.
class PendingBatch {
 public:
  PendingBatch(PendingBatch&&) noexcept;
  PendingBatch& operator=(PendingBatch&&) noexcept;
  ~PendingBatch();

  // Parses `raw` (dated `fallback_date` when it names no date of its own) into a row for
  // `meta`'s UID and flags; `meta.message` is ignored.
  void add(const Downloaded& meta, std::string raw, std::int64_t fallback_date);
  // How many messages were added, and their downloaded bytes.
  std::size_t size() const;
  std::uint64_t bytes() const;

 private:
  friend class StorePipeline;
  PendingBatch(std::shared_ptr<detail::BatchState> state, FairPool::Lane* lane);

  std::shared_ptr<detail::BatchState> state_;
  FairPool::Lane* lane_;  // none: parsed at once
};

// What the writer does for a batch besides storing its messages.
struct BatchSteps {
  // Inside the batch's transaction, after each message is stored with row id `row`.
  std::function<Result<void>(db::Connection&, const Downloaded&, std::int64_t row)> stored;
  // Inside the transaction, after the last message (the folder state the batch covers).
  std::function<Result<void>(db::Connection&)> finish;
  // After the commit, with the lock released.
  std::function<void()> committed;
};

class StorePipeline {
 public:
  // Batches at most handed over and not yet stored, and the downloaded bytes they may hold
  // together (a batch is always taken when none waits): the session runs ahead of the writer
  // by no more than this, which bounds the memory that waiting batches hold. Deep enough that
  // the writer still has work while the session asks the server what to download next.
  static constexpr std::size_t kAhead = 6;
  static constexpr std::uint64_t kAheadBytes = 24'000'000;

  // Parses on a lane of `workers`; none: on the caller's thread, each batch stored at once.
  StorePipeline(db::DbHandle& db, FairPool* workers);
  // Waits for the batches handed over (as finish() does); an error that no finish() answered
  // is logged.
  ~StorePipeline();
  StorePipeline(const StorePipeline&) = delete;
  StorePipeline& operator=(const StorePipeline&) = delete;

  // A new, empty batch for `target`.
  PendingBatch batch(BatchTarget target);

  // Hands `batch` to the writer, which stores it once all its messages are parsed: under the
  // write lock, in one transaction, every parsed message in the order added (a partial one
  // marked so), each followed by `steps.stored`, then `steps.finish`; `steps.committed` runs
  // after the commit. Waits while kAhead batches, or kAheadBytes with this one, are waiting
  // already. Answers the error of an earlier batch that could not be stored (the pipeline
  // then stores nothing more); without workers, this batch's own.
  Result<void> submit(PendingBatch batch, BatchSteps steps);

  // Waits until every batch handed over is stored, or was dropped after a failure; answers the
  // first failure. The pipeline may be used again afterwards.
  Result<void> finish();

 private:
  struct Handover {
    std::shared_ptr<detail::BatchState> batch;
    BatchSteps steps;
    std::uint64_t bytes = 0;  // downloaded bytes of the batch
  };
  Result<void> store(const Handover& h);
  void write(std::stop_token stop);

  // Constant after construction.
  db::DbHandle& db_;
  std::unique_ptr<FairPool::Lane> lane_;  // none without workers

  std::mutex mu_;
  std::condition_variable_any changed_;  // a batch was handed over, stored or dropped
  std::deque<Handover> queue_;           // guarded by mu_; the front is the one being stored
  std::uint64_t queued_bytes_ = 0;       // guarded by mu_; the downloaded bytes of queue_
  std::optional<Error> failure_;         // guarded by mu_; the first batch that was not stored
  std::jthread writer_;                  // started with the first handover; last, so it goes first
};

}  // namespace tovrel::imap
