#include "imap/sync/store_pipeline.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "lib/log.h"
#include "parse/message.h"

namespace tovrel::imap {

namespace detail {

// One message of a batch. Its worker writes it once; the writer reads it only after the
// batch's count of unparsed messages fell to zero under the batch's mutex.
struct Slot {
  Downloaded d;
  bool parsed = false;         // false: the bytes gave no message, it is passed over
  std::optional<Error> error;  // parsing failed for want of memory or the like
};

struct BatchState {
  explicit BatchState(BatchTarget t) : target(std::move(t)) {}

  // Constant after construction.
  const BatchTarget target;
  // Grown only by the thread that adds; a deque keeps each slot in place while it grows.
  std::deque<Slot> slots;
  std::uint64_t bytes = 0;  // downloaded, as added; the adding thread's

  std::mutex mu;
  std::condition_variable parsed;
  std::size_t unparsed = 0;  // guarded by mu

  void wait_parsed() {
    std::unique_lock lock(mu);
    parsed.wait(lock, [&] { return unparsed == 0; });
  }
};

}  // namespace detail

namespace {

void parse_into(detail::Slot& slot, std::string raw, std::int64_t fallback_date) {
  try {
    std::optional<ParsedMessage> m = parse::parse_message(raw, {.fallback_date = fallback_date, .embed_images = false});
    std::string().swap(raw);  // the bytes go before the bodies are compressed
    if (!m) return;
    slot.d.message = db::prepare_message(std::move(*m));
    slot.parsed = true;
  } catch (const std::exception& e) {
    slot.error = Error::make(e.what());
  } catch (...) {
    slot.error = Error::make("parsing a message failed");
  }
}

}  // namespace

PendingBatch::PendingBatch(std::shared_ptr<detail::BatchState> state, FairPool::Lane* lane)
    : state_(std::move(state)), lane_(lane) {}
PendingBatch::PendingBatch(PendingBatch&&) noexcept = default;
PendingBatch& PendingBatch::operator=(PendingBatch&&) noexcept = default;
PendingBatch::~PendingBatch() = default;

std::size_t PendingBatch::size() const { return state_->slots.size(); }
std::uint64_t PendingBatch::bytes() const { return state_->bytes; }

void PendingBatch::add(const Downloaded& meta, std::string raw, std::int64_t fallback_date) {
  state_->bytes += raw.size();
  detail::Slot& slot = state_->slots.emplace_back();
  slot.d.uid = meta.uid;
  slot.d.seen = meta.seen;
  slot.d.flagged = meta.flagged;
  slot.d.partial = meta.partial;
  if (lane_ == nullptr) {
    parse_into(slot, std::move(raw), fallback_date);
    return;
  }
  {
    std::lock_guard lock(state_->mu);
    ++state_->unparsed;
  }
  lane_->run([state = state_, &slot, raw = std::move(raw), fallback_date]() mutable {
    parse_into(slot, std::move(raw), fallback_date);
    bool last = false;
    {
      std::lock_guard lock(state->mu);
      last = --state->unparsed == 0;
    }
    if (last) state->parsed.notify_all();
  });
}

StorePipeline::StorePipeline(db::DbHandle& db, FairPool* workers)
    : db_(db), lane_(workers != nullptr ? std::make_unique<FairPool::Lane>(*workers) : nullptr) {}

StorePipeline::~StorePipeline() {
  // Only a failure no caller took is left here: the caller ended on an error of its own.
  if (auto r = finish(); !r) {
    log::warn(log::kImap, "downloaded mail was not stored: {}", error_text(r.error()));
  }
}

PendingBatch StorePipeline::batch(BatchTarget target) {
  return PendingBatch(std::make_shared<detail::BatchState>(std::move(target)), lane_.get());
}

Result<void> StorePipeline::store(const Handover& h) {
  detail::BatchState& b = *h.batch;
  b.wait_parsed();
  for (const detail::Slot& s : b.slots)
    if (s.error) return std::unexpected(*s.error);
  {
    auto g = db::lock_db(db_);
    TOVREL_TRY(db::in_transaction(g.conn(), db::Transaction::Mode::kImmediate, [&]() -> Result<void> {
      // The batch's search rows go in last, in one run (see store_message).
      std::vector<db::SearchRow> search_rows;
      search_rows.reserve(b.slots.size());
      // In UID order, as one answer to the whole batch brings them: downloads sent ahead may
      // bring a batch's messages in another order when the server answers them at once, and
      // the rows (their ids, and with them the search rows) must not depend on that.
      std::vector<const detail::Slot*> in_order;
      in_order.reserve(b.slots.size());
      for (const detail::Slot& s : b.slots) in_order.push_back(&s);
      std::stable_sort(in_order.begin(), in_order.end(),
                       [](const detail::Slot* a, const detail::Slot* b) { return a->d.uid < b->d.uid; });
      for (const detail::Slot* slot : in_order) {
        const detail::Slot& s = *slot;
        if (!s.parsed) continue;
        const Downloaded& d = s.d;
        const db::MessageCopy copy{b.target.account, b.target.folder, b.target.role, d.uid, d.seen, d.flagged};
        const std::int64_t row = TOVREL_TRY(in_context(db::store_message(g.conn(), copy, d.message, search_rows),
                                                       [&] { return fmt::format("UID {}", d.uid); }));
        if (d.partial) TOVREL_TRY(db::mark_message_partial(g.conn(), row));
        if (h.steps.stored) TOVREL_TRY(h.steps.stored(g.conn(), d, row));
      }
      if (h.steps.finish) TOVREL_TRY(h.steps.finish(g.conn()));
      return db::insert_search_rows(g.conn(), search_rows);
    }));
  }
  log::debug(log::kImap, "store: a batch of {} committed", b.slots.size());
  if (h.steps.committed) h.steps.committed();
  return {};
}

Result<void> StorePipeline::submit(PendingBatch batch, BatchSteps steps) {
  const std::uint64_t bytes = batch.bytes();
  Handover h{std::move(batch.state_), std::move(steps), bytes};
  if (!lane_) return store(h);
  std::unique_lock lock(mu_);
  changed_.wait(lock, [&] {
    return failure_.has_value() || queue_.empty() || (queue_.size() < kAhead && queued_bytes_ + bytes <= kAheadBytes);
  });
  if (failure_) return std::unexpected(*failure_);
  if (!writer_.joinable()) {
    try {
      writer_ = std::jthread([this](std::stop_token stop) { write(stop); });
    } catch (const std::system_error& e) {
      return fail(fmt::format("could not start the store's writer: {}", e.what()));
    }
  }
  queued_bytes_ += h.bytes;
  queue_.push_back(std::move(h));
  changed_.notify_all();
  return {};
}

Result<void> StorePipeline::finish() {
  std::unique_lock lock(mu_);
  changed_.wait(lock, [&] { return queue_.empty(); });
  if (!failure_) return {};
  Error e = std::move(*failure_);
  failure_.reset();
  return std::unexpected(std::move(e));
}

void StorePipeline::write(std::stop_token stop) {
  std::unique_lock lock(mu_);
  while (changed_.wait(lock, stop, [&] { return !queue_.empty(); })) {
    // The front stays queued while it is stored, so that a waiting submit counts it.
    const Handover& h = queue_.front();
    const bool drop = failure_.has_value();  // after a failure nothing later is stored
    lock.unlock();
    Result<void> r;
    try {
      if (!drop) r = store(h);
    } catch (const std::exception& e) {
      r = fail(fmt::format("storing a batch failed: {}", e.what()));
    } catch (...) {
      r = fail("storing a batch failed");
    }
    lock.lock();
    if (!r && !failure_) failure_ = std::move(r).error();
    queued_bytes_ -= queue_.front().bytes;
    queue_.pop_front();
    changed_.notify_all();
  }
}

}  // namespace tovrel::imap
