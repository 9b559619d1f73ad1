// The backfill of older mail: a folder's first synchronisation stores only its newest
// messages; each sync round then gives the backfill a slot of at most 25 seconds to walk the
// folders downwards from the lowest UID reached, 1000 UIDs at a time, until UID 1. Messages
// older than the keep period are stored as text only, very large ones in part. Chunks go
// through the store pipeline (store_pipeline.h), each stored whole, and the lowest UID reached
// is stored after the chunks it covers.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "db/accounts.h"
#include "db/handle.h"
#include "imap/session/session.h"
#include "imap/sync/sync_folder.h"
#include "lib/fair_pool.h"

namespace tovrel::imap {

inline constexpr std::chrono::seconds kBackfillBudget{25};

// What the backfill remembers between the slots of one engine.
struct BackfillMemory {
  using Clock = std::chrono::steady_clock;
  bool busy = false;     // the last slot stopped with work left
  bool changed = false;  // stored messages not yet announced with mail-changed
  Clock::time_point notice_at = Clock::now();
  std::set<std::string> done;  // folders whose backfill reached UID 1
};

struct BackfillSlot {
  // The clock, replaceable in tests.
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
  // Messages dated before this (unix seconds) are stored as text only; none keeps all.
  std::optional<std::int64_t> keep_cutoff;
  // Told when the slot stops with work left: UIDs known of the folder, and its size.
  std::function<void(std::uint32_t known, std::uint32_t total)> progress;
  // Downloaded mail is parsed on a lane of these and stored by a writer thread while the next
  // chunk downloads; none: each chunk is parsed and stored before the next is asked for.
  FairPool* workers = &shared_workers();
  // A read-only connection to the store: each window's copies of mail the account holds are
  // looked for there first, so that a window with none does not wait for the write lock the
  // store's writer holds while it stores. None: looked for under the write lock only.
  db::DbHandle* reader = nullptr;
};

// One slot over `folders` (the round's folder list, in order). Server and store errors end
// the slot with that error; stored windows stay. Answers whether `mail-changed` is due now:
// stored messages are announced at most every 20 seconds while the backfill is busy.
Result<bool> backfill_slot(ImapSession& session, db::DbHandle& db, const db::Account& account,
                           const std::vector<SyncFolder>& folders, BackfillMemory& memory, const BackfillSlot& slot);

}  // namespace tovrel::imap
