/*
 * Walks each folder's UIDs downwards in windows and stores the messages that are not yet in the
 * database. backfill_slot goes through the folders, and how Backfill::folder ended decides whether
 * the slot moves on or stops. The position reached is saved per folder after each window, with 1
 * meaning finished, so a later slot resumes there. Messages are downloaded before the database
 * lock is taken, so a slow server does not hold it. RoundMemory carries finished folders, the busy
 * flag and pending change notices between slots.
 */
#include "engine/backfill.h"

#include <algorithm>

#include "db/folders.h"
#include "db/messages.h"
#include "engine/status.h"
#include "engine/trim_cutoff.h"
#include "imap/downloaded.h"
#include "lib/log.h"

namespace tovrel::engine {
namespace {

using namespace std::chrono;

// Counts UIDs, not messages: gaps in the numbering make a window yield fewer than 1000.
constexpr std::uint32_t kWindow = 1000;
// Bounds one round of body downloads and one transaction; the deadline is checked between chunks.
constexpr std::size_t kChunk = 100;
// In bytes. A message of exactly this size is still fetched whole; one byte more makes it partial.
constexpr std::int64_t kWholeLimit = 262'144;
constexpr std::uint32_t kLargeText = 262'144;
constexpr std::uint32_t kOldText = 65'536;
constexpr seconds kNoticeEvery{20};

struct Candidate {
  std::uint32_t uid = 0;
  std::int64_t size = 0;  // the reported size; -1 for a message kept as text only
};

// A downloaded message waiting for its chunk's transaction.
struct Stored {
  std::uint32_t uid = 0;
  bool seen = false;
  bool flagged = false;
  bool partial = false;
  ParsedMessage message;
};

// kComplete lets the slot go on and marks the folder done, kSkipped lets it go on without the
// mark, and kStopped ends the slot as busy.
enum class FolderEnd { kComplete, kStopped, kSkipped };

struct FolderRun {
  FolderEnd end = FolderEnd::kComplete;
  std::uint32_t known = 0;   // UIDs known for the folder when it stopped
  std::uint32_t exists = 0;  // the server's count
};

class Backfill {
 public:
  Backfill(imap::ImapSession& session, AppState& state, const db::Account& account, RoundMemory& memory,
           const std::function<steady_clock::time_point()>& now, steady_clock::time_point deadline)
      : session_(session), state_(state), account_(account), memory_(memory), now_(now), deadline_(deadline) {}

  Result<FolderRun> folder(const SyncFolder& f) {
    const auto cutoff = trim_cutoff(state_);
    const imap::SelectedMailbox selected = TOVREL_TRY(session_.select(f.name, false));
    FolderRun run;
    run.exists = selected.exists.value_or(0);

    std::uint32_t oldest = 0;
    std::set<std::uint32_t> known;
    {
      auto g = db::lock_db(*state_.db);
      const auto stored = TOVREL_TRY(db::load_folder_state(g.conn(), account_.id, f.name));
      // A folder that folder synchronisation has not reached yet has nothing to walk down
      // from; it waits for its state rather than keeping the backfill busy.
      if (!stored) return FolderRun{FolderEnd::kSkipped, 0, run.exists};
      // UIDs only identify messages under one UIDVALIDITY. After a change the stored UIDs could
      // name other messages, so nothing is fetched.
      if (stored->uidvalidity != selected.uidvalidity) return FolderRun{FolderEnd::kStopped, 0, run.exists};
      oldest = TOVREL_TRY(db::load_folder_oldest_uid(g.conn(), account_.id, f.name));
      known = db::uid_set_of(TOVREL_TRY(db::load_folder_flags(g.conn(), account_.id, f.name)));
      // 0 means no position was recorded yet. The walk starts at the lowest stored UID: with 500
      // and 501 stored, the first window is 1 to 499. With nothing stored it starts at 1, which is
      // already the end.
      if (oldest == 0) {
        oldest = known.empty() ? 1 : *known.begin();
        TOVREL_TRY(db::save_folder_oldest_uid(g.conn(), account_.id, f.name, oldest));
      }
    }

    bool changed = false;
    while (oldest >= 2 && now_() < deadline_) {
      // The comparison keeps the unsigned subtraction from wrapping. From 2500 the windows are
      // 1500-2499, 500-1499 and 1-499, after which oldest is 1 and the loop ends.
      const std::uint32_t lo = oldest > kWindow ? oldest - kWindow : 1;
      const std::uint32_t hi = oldest - 1;
      auto answers = TOVREL_TRY(session_.fetch_summaries(
          imap::SequenceSet::range(lo, hi), {.by_uid = true, .internal_date = true, .header_fields = {"MESSAGE-ID"}}));
      std::vector<Candidate> candidates;
      std::vector<db::HeaderAnswer> headers;
      std::set<std::int64_t> wanted;
      for (const auto& m : answers) {
        // Answers outside the window are dropped, as a server may send data for other messages
        // unasked.
        if (!m.uid || *m.uid < lo || *m.uid >= oldest || known.count(*m.uid) == 1) continue;
        // Without a cutoff or a server date a message is not treated as old, and its size decides
        // how it is fetched.
        const bool old = cutoff && m.internal_date && *m.internal_date < *cutoff;
        candidates.push_back({*m.uid, old ? -1 : static_cast<std::int64_t>(m.size.value_or(0))});
        wanted.insert(*m.uid);
        headers.push_back(imap::header_answer_of(m));
      }
      answers.clear();
      if (!wanted.empty()) {
        const auto copied =
            TOVREL_TRY(db::copy_known_messages(*state_.db, account_.id, f.name, f.role, headers, wanted));
        // UIDs that could be copied count as stored and leave the candidates, which saves
        // downloading their bodies.
        if (!copied.empty()) {
          changed = true;
          for (auto uid : copied) known.insert(static_cast<std::uint32_t>(uid));
          std::erase_if(candidates, [&](const Candidate& c) { return copied.count(c.uid) == 1; });
        }
      }
      // Highest UID first, so that when time runs out everything above the stopping point has been
      // handled.
      std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) { return a.uid > b.uid; });

      std::uint32_t next_oldest = lo;
      for (std::size_t at = 0; at < candidates.size(); at += kChunk) {
        if (now_() >= deadline_) {
          // The first unhandled UID must fall into the next window. If it is 2300, oldest becomes
          // 2301 and the next window ends at 2300.
          next_oldest = candidates[at].uid + 1;
          break;
        }
        const std::size_t end = std::min(at + kChunk, candidates.size());
        std::vector<std::uint32_t> whole, large, text_only;
        for (std::size_t i = at; i < end; ++i) {
          // A size the server did not report is 0 here and is fetched whole.
          const auto& c = candidates[i];
          (c.size < 0 ? text_only : c.size > kWholeLimit ? large : whole).push_back(c.uid);
        }
        std::vector<Stored> stored;
        // Builds the handler for one fetch. partial is captured by value because the handler
        // outlives this call. Deleted messages, drafts and messages that do not parse are left out
        // without an error, and the walk still moves past them.
        auto take = [&](bool partial) {
          return [&, partial](imap::FetchedMessage&& m) -> Result<void> {
            if (!m.uid || imap::deleted_or_draft(m) || known.count(*m.uid) == 1) return {};
            auto message = imap::parse_downloaded(m, account_.id, f.name);
            if (!message) return {};
            stored.push_back({*m.uid, m.has_flag("\\Seen"), m.has_flag("\\Flagged"), partial, std::move(*message)});
            return {};
          };
        };
        if (!whole.empty()) TOVREL_TRY(session_.uid_fetch_bodies(imap::SequenceSet::of(whole), take(false)));
        if (!large.empty()) TOVREL_TRY(session_.uid_fetch_partial(imap::SequenceSet::of(large), kLargeText, take(true)));
        if (!text_only.empty())
          TOVREL_TRY(session_.uid_fetch_partial(imap::SequenceSet::of(text_only), kOldText, take(true)));

        auto g = db::lock_db(*state_.db);
        // One transaction per chunk: a failure undoes this chunk while earlier ones stay. The
        // partial mark is set in the same transaction, so no text-only or cut message is committed
        // without it.
        TOVREL_TRY(db::in_transaction(g.conn(), db::Transaction::Mode::kImmediate, [&]() -> Result<void> {
          for (const auto& s : stored) {
            const db::MessageCopy copy{account_.id, f.name, f.role, s.uid, s.seen, s.flagged};
            const std::int64_t row = TOVREL_TRY(
                in_context(db::store_message(g.conn(), copy, s.message), [&] { return fmt::format("UID {}", s.uid); }));
            if (s.partial) {
              auto st = TOVREL_TRY(g->cached("UPDATE messages SET partial=1 WHERE id=?1"));
              TOVREL_TRY(st->bind(1, row).run());
            }
          }
          return {};
        }));
        // Only after the commit, so known never holds a UID whose row was rolled back.
        for (const auto& s : stored) known.insert(s.uid);
        if (!stored.empty()) changed = true;
      }
      oldest = next_oldest;
      auto g = db::lock_db(*state_.db);
      // Saved after the window's chunks are committed. An error before this leaves the old
      // position, and the next slot walks the window again.
      TOVREL_TRY(db::save_folder_oldest_uid(g.conn(), account_.id, f.name, oldest));
    }
    if (changed) memory_.backfill_changed = true;
    run.end = oldest < 2 ? FolderEnd::kComplete : FolderEnd::kStopped;
    run.known = static_cast<std::uint32_t>(known.size());
    return run;
  }

 private:
  imap::ImapSession& session_;
  AppState& state_;
  const db::Account& account_;
  RoundMemory& memory_;
  const std::function<steady_clock::time_point()>& now_;
  steady_clock::time_point deadline_;
};

}  // namespace

Result<void> backfill_slot(imap::ImapSession& session, AppState& state, const db::Account& account,
                           const std::vector<SyncFolder>& folders, RoundMemory& memory,
                           const std::function<steady_clock::time_point()>& now) {
  memory.backfill_busy = false;
  const auto start = now();
  Backfill backfill(session, state, account, memory, now, start + kBackfillBudget);

  for (const auto& f : folders) {
    if (memory.backfill_done.count(f.name) == 1) continue;
    {
      auto g = db::lock_db(*state.db);
      auto oldest = db::load_folder_oldest_uid(g.conn(), account.id, f.name);
      // Remembering a finished folder spares later slots this database read.
      if (oldest && *oldest == 1) {
        memory.backfill_done.insert(f.name);
        continue;
      }
    }
    // Checked after the finished folders are passed over, so busy is set only when a folder with
    // work left remains.
    if (now() >= start + kBackfillBudget) {
      memory.backfill_busy = true;
      break;
    }
    const FolderRun run = TOVREL_TRY(in_context(backfill.folder(f), [&] { return fmt::format("backfill {}", f.name); }));
    if (run.end == FolderEnd::kComplete) {
      memory.backfill_done.insert(f.name);
      continue;
    }
    if (run.end == FolderEnd::kSkipped) continue;
    memory.backfill_busy = true;
    // The larger number is the total, so progress cannot exceed it: 120 known against 100 on the
    // server shows 120 of 120.
    set_sync_status(state, account.id, "progress", run.known, std::max(run.known, run.exists),
                            fmt::format("Indexing older mail in {}", account.name));
    break;
  }

  const auto took = duration_cast<milliseconds>(now() - start);
  if (took >= seconds(2)) {
    log::info(log::kEngine, "account {}: backfill slot {} ms (still busy={})", account.id, took.count(), memory.backfill_busy);
  }
  if (memory.backfill_changed) {
    // While work remains, notices come at least 20 seconds apart; once it is done, the notice goes
    // out at once. A notice held back keeps backfill_changed set for a later slot.
    if (!(memory.backfill_busy && now() - memory.backfill_notice_at < kNoticeEvery)) {
      memory.backfill_changed = false;
      memory.backfill_notice_at = now();
      emit_mail_changed(state);
    }
  }
  return {};
}

}  // namespace tovrel::engine
