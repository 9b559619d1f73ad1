#include "engine/sync_round.h"

#include "db/folders.h"
#include "db/maintenance.h"
#include "engine/backfill.h"
#include "engine/discovery.h"
#include "engine/new_mail_notification.h"
#include "engine/status.h"
#include "engine/sync_folders.h"
#include "engine/trim_cutoff.h"
#include "imap/ops_queue.h"
#include "imap/sync_folder.h"
#include "lib/log.h"

namespace tovrel::engine {
namespace {

using namespace std::chrono;

constexpr seconds kQuietRound{59};
constexpr std::uint32_t kProgressFrom = 40;

template <class D>
std::int64_t whole_seconds(D d) {
  return duration_cast<seconds>(d).count();
}

// Quick rounds of a Gmail account pass over archive, other and trash folders that have state
// and hold no unconfirmed local rows: CONDSTORE tells of their changes through the inbox.
bool quiet_gmail_folder(AppState& state, std::int64_t account, const std::string& folder) {
  auto g = db::lock_db_reader(*state.db_reader);
  auto stored = db::load_folder_state(g.conn(), account, folder);
  if (!stored || !*stored) return false;
  auto st = g->cached("SELECT EXISTS(SELECT 1 FROM messages WHERE account_id=?1 AND folder=?2 AND uid IS NULL)");
  if (!st) return true;
  auto row = (*st)->bind(1, account).bind(2, folder).step();
  if (!row || !*row) return true;
  return (*st)->column_int(0) == 0;
}

bool unchanged_since(AppState& state, std::int64_t account, const std::string& folder, std::uint64_t modseq) {
  auto g = db::lock_db(*state.db);
  const std::uint64_t stored = db::load_folder_modseq(g.conn(), account, folder).value_or(0);
  if (stored != modseq) return false;
  auto st = db::load_folder_state(g.conn(), account, folder);
  return st && *st;
}

void trim(AppState& state, std::int64_t account) {
  const auto cutoff = trim_cutoff(state);
  if (!cutoff) return;
  const auto started = steady_clock::now();
  Result<std::int64_t> trimmed = 0;
  {
    auto g = db::lock_db(*state.db);
    trimmed = db::trim_bodies(g.conn(), *cutoff);
  }
  const auto took = duration_cast<milliseconds>(steady_clock::now() - started);
  if (took >= seconds(1)) log::info(log::kEngine, "account {}: trimming old mail took {} ms", account, took.count());
  if (trimmed && *trimmed > 0) log::info(log::kEngine, "kept only the text of {} older messages", *trimmed);
}

}  // namespace

Result<void> sync_round(imap::ImapSession& session, AppState& state, const db::Account& account, RoundMemory& memory,
                        std::atomic<bool>& full_sync, WakeSignal& wake, bool condstore, bool move_ok) {
  const std::int64_t id = account.id;

  // 1-3: the queue first; a quiet wake-up within the minute only runs it and the backfill.
  const bool queue_worked = TOVREL_TRY(imap::run_ops_queue(session, state, account, move_ok));
  if (queue_worked) emit_mail_changed(state);
  const bool full_requested = full_sync.exchange(false);
  if (full_requested && memory.last_round) memory.full_pending = true;
  bool folder_pass = true;
  if (!queue_worked && !full_requested) {
    const bool news = std::exchange(memory.sync_now, false);
    if (!news && memory.last_round && whole_seconds(steady_clock::now() - *memory.last_round) <= kQuietRound.count())
      folder_pass = false;
  }

  std::vector<SyncFolder> folders;
  {
    auto g = db::lock_db(*state.db);
    folders = list_sync_folders(g.conn(), account);
  }

  if (folder_pass) {
    const bool full = std::exchange(memory.full_pending, false) ||
                      whole_seconds(steady_clock::now() - memory.last_full_round) >= kFullRoundEvery.count();
    const bool first = !memory.last_round;
    const auto round_start = steady_clock::now();
    const bool gmail_condstore = is_gmail_account(account) && condstore;
    int skipped = 0;
    bool ops_worked = false;
    std::optional<std::uint64_t> account_modseq;

    auto progress = [&](std::uint32_t done, std::uint32_t total) {
      if (total >= kProgressFrom)
        set_sync_status(state, id, "progress", done, total, fmt::format("Syncing {}", account.name));
    };

    for (const auto& f : folders) {
      if (TOVREL_TRY(imap::run_ops_queue(session, state, account, move_ok))) ops_worked = true;
      const bool skippable_role = f.role == "archive" || f.role == "other" || f.role == "trash";
      if (gmail_condstore && !full && skippable_role && quiet_gmail_folder(state, id, f.name)) {
        ++skipped;
        continue;
      }
      if (gmail_condstore && !full && account_modseq && unchanged_since(state, id, f.name, *account_modseq)) {
        ++skipped;
        continue;
      }
      const auto folder_start = steady_clock::now();
      if (first) set_sync_status(state, id, "syncing", 0, 0, fmt::format("Syncing {}\u2026", account.name));
      const auto result = TOVREL_TRY(in_context(
          imap::sync_folder(session, state, account,
                            {.folder = f.name, .role = f.role, .progress = progress, .condstore = condstore,
                             .full = full, .move_ok = move_ok}),
          [&] { return fmt::format("sync {}", f.name); }));
      if (result.ops_ran) ops_worked = true;
      if (gmail_condstore && !account_modseq) account_modseq = result.highest_modseq;
      const auto took = duration_cast<milliseconds>(steady_clock::now() - folder_start);
      if (took >= seconds(2))
        log::info(log::kEngine, "account {}: {} took {} ms (full={})", id, f.name, took.count(), full);
      if (result.changed) emit_mail_changed(state);
      if (!result.new_mail.empty()) notify_new_mail(state, account, result.new_mail);
    }

    log::info(log::kEngine, "account {}: sync round {} ms (initial={}, full={}, unchanged folders skipped={})", id,
              duration_cast<milliseconds>(steady_clock::now() - round_start).count(), first, full, skipped);
    memory.last_round = steady_clock::now();
    if (ops_worked) {
      memory.sync_now = true;
      wake.notify();
    }
    if (full) memory.last_full_round = *memory.last_round;
    trim(state, id);
  }

  return backfill_slot(session, state, account, folders, memory, [] { return steady_clock::now(); });
}

}  // namespace tovrel::engine
