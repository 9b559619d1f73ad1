// Folder synchronisation: brings one server folder of an account into the store. It notices
// a changed UIDVALIDITY, carries the server's flag changes and removals into the stored rows,
// copies messages the account already holds in another folder, downloads the rest in batches
// and parses and stores them, one transaction per batch, so that an interrupted first
// synchronisation goes on after the last stored batch. The batches go through the store
// pipeline (store_pipeline.h): the next one downloads while the last ones are parsed and stored.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/accounts.h"
#include "db/handle.h"
#include "imap/session/server_caps.h"
#include "imap/session/session.h"
#include "imap/sync/new_mail.h"
#include "imap/sync/ops_queue.h"
#include "lib/fair_pool.h"

namespace tovrel::imap {

// A folder a sync round synchronises, with the part it plays.
struct SyncFolder {
  std::string name;  // the server's name
  std::string role;  // its MailboxRole text

  bool operator==(const SyncFolder&) const = default;
};

struct FolderSyncResult {
  std::optional<std::uint64_t> highest_modseq;  // as selected; none without CONDSTORE
  MailboxMark selected;                         // the folder's size as the run's SELECT showed it
  std::vector<NewMailNotice> new_mail;          // in storing order
  bool changed = false;                         // a stored row was inserted, copied, updated or deleted
  bool ops_ran = false;                         // the operations queue did work between batches
  bool sent_stored = false;                     // messages of a sent folder were downloaded and stored
  // Set when the server refused to select the folder (it was removed, or holds no messages of
  // its own); nothing else was done.
  std::optional<Error> refused;
};

struct FolderSyncInput {
  std::string folder;  // the server's name
  std::string role;    // its MailboxRole text
  std::function<void(std::uint32_t done, std::uint32_t total)> progress;
  bool full = false;  // a full round: removals are looked for in every folder
  ServerCaps caps;    // mod-sequences are used with condstore; the operations queue gets them all
  const DraftUploadHooks* drafts = nullptr;  // for the queue's draft uploads; none: they wait
  // Downloaded mail is parsed on a lane of these and stored by a writer thread while the next
  // batch downloads; none: each batch is parsed and stored before the next is asked for.
  FairPool* workers = &shared_workers();
  // A pass over every stored message's flags asks for this many stored UIDs at a time, so that
  // no single answer of a large folder outgrows the cap on what one answer may hold.
  std::size_t flag_window = 50'000;
};

// A folder the server refuses to select is not an error: the result tells it in `refused`.
// Every other server or store error ends the run and is returned as it is; what was committed
// before stays (batches downloaded before a server error are still stored; after a store
// error nothing more is). The write lock is never held across a server exchange. `progress`
// is told after each batch's commit, from the thread that stores it.
Result<FolderSyncResult> sync_folder(ImapSession& session, db::DbHandle& db, const db::Account& account,
                                     const FolderSyncInput& in);

}  // namespace tovrel::imap
