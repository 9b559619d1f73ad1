#include "imap/sync/backfill.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <vector>

#include "db/folders.h"
#include "db/messages.h"
#include "imap/session/imap_error.h"
#include "imap/sync/download_batch.h"
#include "imap/sync/downloaded.h"
#include "imap/sync/store_pipeline.h"
#include "imap/sync/sync_plan.h"
#include "lib/log.h"

namespace tovrel::imap {
namespace {

using namespace std::chrono;

constexpr std::uint32_t kWindow = 1000;
constexpr std::size_t kChunk = 100;
constexpr std::int64_t kWholeLimit = 262'144;
constexpr std::uint32_t kLargeText = 262'144;
constexpr std::uint32_t kOldText = 65'536;
constexpr seconds kNoticeEvery{20};

struct Candidate {
  std::uint32_t uid = 0;
  std::int64_t size = 0;  // the reported size; -1 for a message kept as text only
};

enum class FolderEnd { kComplete, kStopped, kSkipped };

struct FolderRun {
  FolderEnd end = FolderEnd::kComplete;
  std::uint32_t known = 0;   // UIDs known for the folder when it stopped
  std::uint32_t exists = 0;  // the server's count
};

class Backfill {
 public:
  Backfill(ImapSession& session, db::DbHandle& db, const db::Account& account, BackfillMemory& memory,
           const BackfillSlot& slot, steady_clock::time_point deadline)
      : session_(session),
        db_(db),
        account_(account),
        memory_(memory),
        now_(slot.now),
        cutoff_(slot.keep_cutoff),
        workers_(slot.workers),
        reader_(slot.reader),
        deadline_(deadline) {}

  Result<FolderRun> folder(const SyncFolder& f) {
    const auto& cutoff = cutoff_;
    auto opened = session_.select(f.name, false);
    // A folder the server will not open waits for the next folder discovery; the rest go on.
    if (!opened && is_refusal(opened.error())) return FolderRun{FolderEnd::kSkipped, 0, 0};
    const SelectedMailbox selected = TOVREL_TRY(std::move(opened));
    FolderRun run;
    run.exists = selected.exists.value_or(0);

    std::uint32_t oldest = 0;
    std::set<std::uint32_t> known;
    {
      auto g = db::lock_db(db_);
      const auto stored = TOVREL_TRY(db::load_folder_state(g.conn(), account_.id, f.name));
      // A folder that folder synchronisation has not reached yet, or that is out of step with
      // the server, has nothing to walk down from yet; the backfill stays busy, so the engine
      // comes back soon, and shows the folder's size as the work left.
      if (!stored || stored->uidvalidity != selected.uidvalidity) return FolderRun{FolderEnd::kStopped, 0, run.exists};
      oldest = TOVREL_TRY(db::load_folder_oldest_uid(g.conn(), account_.id, f.name));
      known = db::uid_set_of(TOVREL_TRY(db::load_folder_flags(g.conn(), account_.id, f.name)));
      if (oldest == 0) {
        oldest = known.empty() ? 1 : *known.begin();
        TOVREL_TRY(db::save_folder_oldest_uid(g.conn(), account_.id, f.name, oldest));
      }
    }

    // Each chunk is stored by the pipeline's writer while the next one downloads; a window's
    // oldest_uid follows the chunks it covers in the same order.
    bool changed = false;
    std::vector<std::uint32_t> stored;  // the writer's, until the pipeline has finished
    StorePipeline pipeline(db_, workers_);
    const BatchTarget target{account_.id, f.name, f.role};
    auto walk = [&]() -> Result<void> {
      // Answers still due when the walk ends early are read and dropped (see BatchDownloads).
      BatchDownloads fetches(session_, account_.id, f.name, &known);
      // The next window's summaries go out behind the last downloads of a window, so that the
      // server reads their headers while those downloads are still arriving.
      std::optional<std::uint32_t> ahead;  // the window whose summaries are on their way, by its lowest UID
      std::vector<FetchedMessage> ahead_answers;
      auto window_of = [](std::uint32_t below) { return below > kWindow ? below - kWindow : 1; };
      while (oldest >= 2 && now_() < deadline_) {
        const std::uint32_t lo = window_of(oldest);
        const std::uint32_t hi = oldest - 1;
        std::vector<FetchedMessage> answers;
        if (ahead) {  // the oldest answer due
          TOVREL_TRY(fetches.read_oldest());
          if (*ahead == lo) answers = std::move(ahead_answers);
          ahead_answers.clear();
        }
        if (ahead != lo) {
          answers = TOVREL_TRY(session_.fetch_summaries(
              SequenceSet::range(lo, hi), {.by_uid = true, .internal_date = true, .header_fields = {"MESSAGE-ID"}}));
        }
        ahead.reset();
        std::vector<Candidate> candidates;
        std::vector<db::HeaderAnswer> headers;
        std::set<std::int64_t> wanted;
        for (const auto& m : answers) {
          if (!m.uid || *m.uid < lo || *m.uid >= oldest || known.count(*m.uid) == 1) continue;
          const bool old = cutoff && m.internal_date && *m.internal_date < *cutoff;
          candidates.push_back({*m.uid, old ? -1 : static_cast<std::int64_t>(m.size.value_or(0))});
          wanted.insert(*m.uid);
          headers.push_back(header_answer_of(m));
        }
        answers.clear();
        if (!wanted.empty() && TOVREL_TRY(may_copy(f.name, headers, wanted))) {
          const auto copied = TOVREL_TRY(db::copy_known_messages(db_, account_.id, f.name, f.role, headers, wanted));
          if (!copied.empty()) {
            changed = true;
            for (auto uid : copied) known.insert(static_cast<std::uint32_t>(uid));
            std::erase_if(candidates, [&](const Candidate& c) { return copied.count(c.uid) == 1; });
          }
        }
        std::sort(candidates.begin(), candidates.end(),
                  [](const Candidate& a, const Candidate& b) { return a.uid > b.uid; });

        // Chunks of kChunk candidates, each one to three downloads: whole, in part when very
        // large, text only when old. A chunk's downloads go out while the last chunk's answers
        // are read; none is sent once the slot's time is up.
        struct Chunk {
          std::size_t at = 0;  // its first candidate
          BatchRequest whole, large, text_only;
        };
        std::vector<Chunk> chunks;
        for (std::size_t at = 0; at < candidates.size(); at += kChunk) {
          Chunk c{.at = at, .large = {.text_bytes = kLargeText}, .text_only = {.text_bytes = kOldText}};
          for (std::size_t i = at; i < std::min(at + kChunk, candidates.size()); ++i) {
            const auto& cand = candidates[i];
            (cand.size < 0 ? c.text_only : cand.size > kWholeLimit ? c.large : c.whole).uids.push_back(cand.uid);
          }
          c.large.largest = kLargeText;
          c.text_only.largest = kOldText;
          chunks.push_back(std::move(c));
        }
        std::uint32_t next_oldest = lo;
        std::deque<PendingBatch> pending;  // one for each chunk sent, the oldest first
        std::size_t sent = 0, read = 0;
        bool time_up = false;
        while (true) {
          while (!time_up && sent < chunks.size() && sent - read < kFetchesAhead) {
            if (now_() >= deadline_) {
              time_up = true;
              next_oldest = candidates[chunks[sent].at].uid + 1;
              break;
            }
            const Chunk& c = chunks[sent];
            pending.push_back(pipeline.batch(target));
            for (const BatchRequest* r : {&c.whole, &c.large, &c.text_only})
              TOVREL_TRY(fetches.send(*r, pending.back()));
            ++sent;
          }
          if (!time_up && sent == chunks.size() && !ahead && lo >= 2) {
            ahead = window_of(lo);
            TOVREL_TRY(fetches.send_summaries(*ahead, lo - 1, ahead_answers));
          }
          if (read == sent) break;
          // Each of the chunk's downloads that went out.
          const Chunk& c = chunks[read];
          for (const BatchRequest* r : {&c.whole, &c.large, &c.text_only})
            if (!r->uids.empty()) TOVREL_TRY(fetches.read_oldest());
          PendingBatch chunk = std::move(pending.front());
          pending.pop_front();
          ++read;
          TOVREL_TRY(
              pipeline.submit(std::move(chunk), {.stored = [&](db::Connection&, const Downloaded& d, std::int64_t) {
                                stored.push_back(d.uid);
                                return Result<void>{};
                              }}));
        }
        oldest = next_oldest;
        TOVREL_TRY(pipeline.submit(pipeline.batch(target), {.finish = [&, covered = oldest](db::Connection& conn) {
                                     return db::save_folder_oldest_uid(conn, account_.id, f.name, covered);
                                   }}));
      }
      return {};
    }();
    // What was handed over is stored before the folder ends, also when the server failed.
    const Result<void> committed = pipeline.finish();
    if (!committed) return std::unexpected(committed.error());
    if (!walk) return std::unexpected(walk.error());
    known.insert(stored.begin(), stored.end());
    if (!stored.empty()) changed = true;
    if (changed) memory_.changed = true;
    run.end = oldest < 2 ? FolderEnd::kComplete : FolderEnd::kStopped;
    run.known = static_cast<std::uint32_t>(known.size());
    return run;
  }

 private:
  // Whether copy_known_messages may find something to copy; asked on the reader when there is one.
  Result<bool> may_copy(const std::string& folder, const std::vector<db::HeaderAnswer>& headers,
                        const std::set<std::int64_t>& wanted) {
    if (reader_ == nullptr) return true;
    auto g = db::lock_db_reader(*reader_);
    return db::has_known_messages(g.conn(), account_.id, folder, headers, wanted);
  }

  ImapSession& session_;
  db::DbHandle& db_;
  const db::Account& account_;
  BackfillMemory& memory_;
  const std::function<steady_clock::time_point()>& now_;
  const std::optional<std::int64_t>& cutoff_;
  FairPool* workers_;
  db::DbHandle* reader_;
  steady_clock::time_point deadline_;
};

}  // namespace

Result<bool> backfill_slot(ImapSession& session, db::DbHandle& db, const db::Account& account,
                           const std::vector<SyncFolder>& folders, BackfillMemory& memory, const BackfillSlot& slot) {
  const auto& now = slot.now;
  memory.busy = false;
  const auto start = now();
  Backfill backfill(session, db, account, memory, slot, start + kBackfillBudget);

  for (const auto& f : folders) {
    if (memory.done.count(f.name) == 1) continue;
    {
      auto g = db::lock_db(db);
      auto oldest = db::load_folder_oldest_uid(g.conn(), account.id, f.name);
      if (oldest && *oldest == 1) {
        memory.done.insert(f.name);
        continue;
      }
    }
    if (now() >= start + kBackfillBudget) {
      memory.busy = true;
      break;
    }
    const FolderRun run =
        TOVREL_TRY(in_context(backfill.folder(f), [&] { return fmt::format("backfill {}", f.name); }));
    if (run.end == FolderEnd::kComplete) {
      memory.done.insert(f.name);
      continue;
    }
    if (run.end == FolderEnd::kSkipped) continue;
    memory.busy = true;
    if (slot.progress) slot.progress(run.known, std::max(run.known, run.exists));
    break;
  }

  const auto took = duration_cast<milliseconds>(now() - start);
  if (took >= seconds(2)) {
    log::info(log::kEngine, "account {}: backfill slot {} ms (still busy={})", account.id, took.count(), memory.busy);
  }
  bool announce = false;
  if (memory.changed) {
    if (!(memory.busy && now() - memory.notice_at < kNoticeEvery)) {
      memory.changed = false;
      memory.notice_at = now();
      announce = true;
    }
  }
  return announce;
}

}  // namespace tovrel::imap
