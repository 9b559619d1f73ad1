/*
 * Runs one round over an open session: the queued operations, then, unless the round is quiet, a
 * pass over the folders with the drafts mirror and the trimming, and last the backfill's slot.
 * RoundMemory links the calls: its two times decide when a pass or a full pass is due, and its
 * flags ask for one early. An error passed up by TOVREL_TRY ends the round where it happens, so
 * the memory is not marked as if the later steps had run.
 */
#include "engine/sync_round.h"

#include "db/folders.h"
#include "db/maintenance.h"
#include "db/messages.h"
#include "engine/discovery.h"
#include "engine/new_mail_notification.h"
#include "engine/sync_folders.h"
#include "engine/trim_cutoff.h"
#include "imap/sync/backfill.h"
#include "imap/sync/drafts_mirror.h"
#include "imap/sync/ops_queue.h"
#include "imap/sync/sync_folder.h"
#include "lib/log.h"

namespace tovrel::engine {
namespace {

using namespace std::chrono;

// Compared with <= against whole seconds, so a pass is due after 60 s: 59.9 s is cut to 59 and
// still quiet, 60.0 s is not.
constexpr seconds kQuietRound{59};
// A folder with a total of 39 reports no progress, one with 40 does.
constexpr std::uint32_t kProgressFrom = 40;

template <class D>
std::int64_t whole_seconds(D d) {
  return duration_cast<seconds>(d).count();
}

// Quick rounds of a Gmail account pass over archive, other and trash folders that have state
// and hold no unconfirmed local rows: CONDSTORE tells of their changes through the inbox.
bool quiet_gmail_folder(const EngineEnv& env, std::int64_t account, const std::string& folder) {
  auto g = db::lock_db_reader(*env.db_reader);
  auto stored = db::load_folder_state(g.conn(), account, folder);
  // A store error and a missing state both mean that the folder has to be synchronised.
  if (!stored || !*stored) return false;
  // A store that cannot answer counts as holding no placeholders.
  return !db::folder_has_placeholders(g.conn(), account, folder).value_or(false);
}

// Compares the folder's stored modseq with the one that another folder returned earlier in the
// pass. A value that cannot be read counts as 0, and even equal numbers are not enough for a
// folder without stored state.
bool unchanged_since(const EngineEnv& env, std::int64_t account, const std::string& folder, std::uint64_t modseq) {
  auto g = db::lock_db(*env.db);
  const std::uint64_t stored = db::load_folder_modseq(g.conn(), account, folder).value_or(0);
  if (stored != modseq) return false;
  auto st = db::load_folder_state(g.conn(), account, folder);
  return st && *st;
}

// trim_cutoff takes the write lock itself, so it is called before this function takes its own. The
// result is declared outside the block so that the lock is released before the time is measured
// and logged.
void trim(const EngineEnv& env, std::int64_t account) {
  const auto cutoff = trim_cutoff(*env.db);
  if (!cutoff) return;
  const auto started = steady_clock::now();
  Result<std::int64_t> trimmed = 0;
  {
    auto g = db::lock_db(*env.db);
    trimmed = db::trim_bodies(g.conn(), *cutoff);
  }
  const auto took = duration_cast<milliseconds>(steady_clock::now() - started);
  if (took >= seconds(1)) log::info(log::kEngine, "account {}: trimming old mail took {} ms", account, took.count());
  if (!trimmed) {
    log::warn(log::kEngine, "account {}: trimming old mail failed: {}", account, error_text(trimmed.error()));
  } else if (*trimmed > 0) {
    log::info(log::kEngine, "kept only the text of {} older messages", *trimmed);
  }
}

// The server drafts mirror; a broken connection is the round's error, any other failure is
// logged and the pass is repeated next round.
Result<void> mirror_drafts(imap::ImapSession& session, const EngineEnv& env, const db::Account& account,
                           RoundMemory& memory) {
  // Without the import callback there is nothing to hand a server draft to, so the mirror does not
  // run.
  if (account.drafts_folder.empty() || !env.import_server_draft) return {};
  auto changed = imap::mirror_server_drafts(
      session, *env.db, account, memory.drafts_seen,
      [&](db::Connection& conn, std::string_view raw, std::int64_t local_id, const std::string& mid,
          std::uint32_t uid) { return env.import_server_draft(conn, account, raw, local_id, mid, uid); });
  if (!changed) {
    if (changed.error().is_connection()) return std::unexpected(changed.error());
    log::warn(log::kEngine, "account {}: drafts: {}", account.id, error_text(changed.error()));
    return {};
  }
  if (*changed) env.mail_changed();
  return {};
}

}  // namespace

Result<void> sync_round(imap::ImapSession& session, const EngineEnv& env, const db::Account& account,
                        RoundMemory& memory, std::atomic<bool>& full_sync, WakeSignal& wake,
                        const imap::ServerCaps& caps) {
  const std::int64_t id = account.id;

  // The queue first; a quiet wake-up within the minute only runs it and the backfill.
  const bool queue_worked = TOVREL_TRY(imap::run_ops_queue(session, *env.db, account, caps, &env.draft_uploads));
  if (queue_worked) env.mail_changed();
  // Reading and clearing in one step keeps a request that arrives later in the round for the next
  // call.
  const bool full_requested = full_sync.exchange(false);
  // Noted only when an earlier pass has completed; a request before that starts a pass but does
  // not by itself make it full.
  if (full_requested && memory.last_round) memory.full_pending = true;
  bool folder_pass = true;
  // Work done by the queue or a requested full round forces the pass. sync_now is read and cleared
  // only inside this branch, so in those cases it stays set for the next call.
  if (!queue_worked && !full_requested) {
    const bool news = std::exchange(memory.sync_now, false);
    // With no news, a call 45 s after the last pass skips the folders. The first call has no
    // last_round and so makes a pass.
    if (!news && memory.last_round && whole_seconds(steady_clock::now() - *memory.last_round) <= kQuietRound.count())
      folder_pass = false;
  }

  // Listed even when the pass is skipped, because the backfill below needs the folders too.
  std::vector<SyncFolder> folders;
  {
    auto g = db::lock_db(*env.db);
    folders = list_sync_folders(g.conn(), account);
  }

  if (folder_pass) {
    // The exchange stands first so that the flag is cleared even when the elapsed time alone would
    // make the round full.
    const bool full = std::exchange(memory.full_pending, false) ||
                      whole_seconds(steady_clock::now() - memory.last_full_round) >= kFullRoundEvery.count();
    const bool first = !memory.last_round;
    const auto round_start = steady_clock::now();
    const bool gmail_condstore = is_gmail_account(account) && caps.condstore;
    int skipped = 0;
    bool ops_worked = false;
    // Filled by the first folder that is synchronised, normally INBOX. If that gives 5000, a later
    // folder whose stored modseq is 5000 is skipped in a quick round, and one with 4990 is
    // synchronised.
    std::optional<std::uint64_t> account_modseq;

    auto progress = [&](std::uint32_t done, std::uint32_t total) {
      if (total >= kProgressFrom) env.set_status(id, "progress", done, total, fmt::format("Syncing {}", account.name));
    };

    for (const auto& f : folders) {
      // Run again before each folder, so operations queued while one folder was synchronising do
      // not wait for the rest of the pass.
      if (TOVREL_TRY(imap::run_ops_queue(session, *env.db, account, caps, &env.draft_uploads))) ops_worked = true;
      // Inbox, sent and junk folders are not passed over by role, but the modseq comparison below
      // can still skip them.
      const bool skippable_role = f.role == "archive" || f.role == "other" || f.role == "trash";
      if (gmail_condstore && !full && skippable_role && quiet_gmail_folder(env, id, f.name)) {
        ++skipped;
        continue;
      }
      if (gmail_condstore && !full && account_modseq && unchanged_since(env, id, f.name, *account_modseq)) {
        ++skipped;
        continue;
      }
      const auto folder_start = steady_clock::now();
      // Until a pass has completed, each folder that is synchronised sets this status; later
      // passes report only through the progress callback.
      if (first) env.set_status(id, "syncing", 0, 0, fmt::format("Syncing {}\u2026", account.name));
      const auto result = TOVREL_TRY(in_context(imap::sync_folder(session, *env.db, account,
                                                                  {.folder = f.name,
                                                                   .role = f.role,
                                                                   .progress = progress,
                                                                   .full = full,
                                                                   .caps = caps,
                                                                   .drafts = &env.draft_uploads}),
                                                [&] { return fmt::format("sync {}", f.name); }));
      if (result.ops_ran) ops_worked = true;
      if (result.refused) {
        // One folder the server will not open must not take the account offline; the next
        // folder discovery finds out what became of it.
        log::warn(log::kEngine, "account {}: {} skipped: {}", id, f.name, error_text(*result.refused));
        continue;
      }
      // A refused folder has already left the loop body, so the reference comes from one that was
      // really synchronised.
      if (gmail_condstore && !account_modseq) account_modseq = result.highest_modseq;
      const auto took = duration_cast<milliseconds>(steady_clock::now() - folder_start);
      if (took >= seconds(2))
        log::info(log::kEngine, "account {}: {} took {} ms (full={})", id, f.name, took.count(), full);
      if (f.role == "inbox") memory.inbox_seen = result.selected;
      log::debug(log::kEngine, "account {}: {} synchronised (changed={})", id, f.name, result.changed);
      if (result.changed) env.mail_changed();
      if (result.sent_stored && env.sent_mail_stored) env.sent_mail_stored();
      if (!result.new_mail.empty() && env.show_notification && env.app != nullptr) {
        if (auto n = new_mail_notification(*env.db, *env.app, account, result.new_mail)) env.show_notification(*n);
      }
    }

    // The mirror belongs to the round: a broken connection in it fails the round before the
    // round counts as done, so the next one is not skipped as quiet.
    TOVREL_TRY(mirror_drafts(session, env, account, memory));
    log::info(log::kEngine, "account {}: sync round {} ms (initial={}, full={}, unchanged folders skipped={})", id,
              duration_cast<milliseconds>(steady_clock::now() - round_start).count(), first, full, skipped);
    // Taken at the end, so the quiet time counts from the finish of a long pass. A pass that
    // failed earlier leaves the old value, or none.
    memory.last_round = steady_clock::now();
    // Operations that ran during the pass may have altered folders already visited. sync_now makes
    // the next call pass over the folders despite the fresh last_round, and the wake signal ends
    // the wait before it.
    if (ops_worked) {
      memory.sync_now = true;
      wake.notify();
    }
    if (full) memory.last_full_round = *memory.last_round;
    trim(env, id);
  }

  // Runs after quiet rounds as well. Its progress goes straight to the status, without the
  // threshold used for folders, and memory.backfill carries its position from call to call.
  const imap::BackfillSlot slot{
      .keep_cutoff = trim_cutoff(*env.db),
      .progress =
          [&](std::uint32_t known, std::uint32_t total) {
            env.set_status(id, "progress", known, total, fmt::format("Indexing older mail in {}", account.name));
          },
      .reader = env.db_reader.get(),
  };
  if (TOVREL_TRY(imap::backfill_slot(session, *env.db, account, folders, memory.backfill, slot))) env.mail_changed();
  return {};
}

}  // namespace tovrel::engine
