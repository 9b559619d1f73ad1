#include "imap/sync/sync_folder.h"

#include <algorithm>
#include <limits>
#include <map>
#include <set>

#include "db/folders.h"
#include "db/messages.h"
#include "db/replay_rows.h"
#include "imap/session/imap_error.h"
#include "imap/sync/download_batch.h"
#include "imap/sync/downloaded.h"
#include "imap/sync/ops_queue.h"
#include "imap/sync/store_pipeline.h"
#include "imap/sync/sync_plan.h"
#include "lib/clock.h"
#include "lib/log.h"
#include "lib/text.h"

namespace tovrel::imap {
namespace {

struct ServerFlags {
  bool seen = false;
  bool flagged = false;
  bool deleted_or_draft = false;
};

ServerFlags flags_of(const FetchedMessage& m) {
  return {m.has_flag("\\Seen"), m.has_flag("\\Flagged"), deleted_or_draft(m)};
}

// The server's flags and removals carried into the stored rows.
struct FlagPassOutcome {
  bool done = false;  // counts as a complete pass (the mod-sequence may be stored)
};

// `local` ends as the stored UIDs above `last_uid`, which the search for new mail passes over.
// Rows are read only as far as the pass needs them: a large folder whose changes the server
// names (CHANGEDSINCE) reads only the rows it named, so a new message does not wait for the
// whole folder to be read.
Result<FlagPassOutcome> carry_flags(ImapSession& session, db::DbHandle& db, const db::Account& account,
                                    const FolderSyncInput& in, const SelectedMailbox& selected, std::uint32_t last_uid,
                                    std::set<std::uint32_t>& local, FolderSyncResult& out) {
  auto read_local = [&]() -> Result<void> {
    auto g = db::lock_db(db);
    local = TOVREL_TRY(db::folder_uids_above(g.conn(), account.id, in.folder, last_uid));
    return {};
  };
  auto read_all = [&]() -> Result<std::vector<db::FlagsRow>> {
    auto g = db::lock_db(db);
    return db::load_folder_flags(g.conn(), account.id, in.folder);
  };
  db::UidSpan span;
  {
    auto g = db::lock_db(db);
    span = TOVREL_TRY(db::folder_uid_span(g.conn(), account.id, in.folder));
  }

  // The server says the folder is empty: everything stored from it is gone.
  if (selected.exists && *selected.exists == 0) {
    if (span.rows > 0) {
      const std::vector<db::FlagsRow> rows = TOVREL_TRY(read_all());
      auto g = db::lock_db(db);
      for (const auto& r : rows) TOVREL_TRY(db::delete_message(g.conn(), r.id));
      out.changed = true;
    }
    local.clear();
    return FlagPassOutcome{true};
  }
  if (span.rows == 0) {
    local.clear();
    return FlagPassOutcome{true};
  }

  const std::uint32_t min_uid = span.lowest;
  std::uint64_t stored_modseq = 0;
  {
    auto g = db::lock_db(db);
    stored_modseq = TOVREL_TRY(db::load_folder_modseq(g.conn(), account.id, in.folder));
  }
  const FlagPass pass = choose_flag_pass({.local_rows = static_cast<std::size_t>(span.rows),
                                          .server_modseq = selected.highest_modseq.has_value(),
                                          .stored_modseq = stored_modseq,
                                          .full_round = in.full});
  if (pass == FlagPass::kSkip) {
    TOVREL_TRY(read_local());
    return FlagPassOutcome{false};
  }

  std::vector<db::FlagsRow> rows;
  std::map<std::uint32_t, ServerFlags> server;
  std::set<std::uint32_t> removed;
  bool done = true;
  if (pass == FlagPass::kChangedSince) {
    if (stored_modseq < *selected.highest_modseq) {
      for (const auto& m : TOVREL_TRY(session.uid_fetch_flags(SequenceSet::from(min_uid), stored_modseq)))
        if (m.uid) server[*m.uid] = flags_of(m);
    }
    if (in.full) {
      rows = TOVREL_TRY(read_all());
      const auto present = TOVREL_TRY(session.uid_search(SequenceSet::from(min_uid)));
      const std::set<std::uint32_t> there(present.begin(), present.end());
      for (const auto& r : rows)
        if (there.count(r.uid) == 0) removed.insert(r.uid);
    } else if (!server.empty()) {
      // Only the rows the server named can change.
      auto g = db::lock_db(db);
      rows = TOVREL_TRY(db::load_folder_flags_between(g.conn(), account.id, in.folder, server.begin()->first,
                                                      server.rbegin()->first));
    }
  } else {
    rows = TOVREL_TRY(read_all());
    const std::set<std::uint32_t> stored = db::uid_set_of(rows);
    // Windows of stored UIDs, the last one open-ended so that it also covers what came since.
    std::vector<SequenceSet> windows;
    std::uint32_t start = min_uid;
    std::size_t in_window = 0;
    for (std::uint32_t uid : stored) {
      if (uid < start || uid == std::numeric_limits<std::uint32_t>::max() ||
          ++in_window < std::max<std::size_t>(in.flag_window, 1))
        continue;
      windows.push_back(SequenceSet::range(start, uid));
      start = uid + 1;
      in_window = 0;
    }
    windows.push_back(SequenceSet::from(start));
    for (const SequenceSet& window : windows) {
      for (const auto& m : TOVREL_TRY(session.uid_fetch_flags(window, std::nullopt)))
        if (m.uid) server[*m.uid] = flags_of(m);
    }
    if (server.empty()) {
      // The server holds messages (it did not report an empty folder) but listed none: that
      // is no proof that the stored ones are gone, so nothing is removed on its word.
      done = false;
    } else {
      for (std::uint32_t uid : stored)
        if (server.count(uid) == 0) removed.insert(uid);
    }
  }

  if (!rows.empty()) {
    auto g = db::lock_db(db);
    TOVREL_TRY(db::in_transaction(g.conn(), db::Transaction::Mode::kImmediate, [&]() -> Result<void> {
      for (const auto& r : rows) {
        auto it = server.find(r.uid);
        if (removed.count(r.uid) == 1 || (it != server.end() && it->second.deleted_or_draft)) {
          TOVREL_TRY(db::delete_message(g.conn(), r.id));
          out.changed = true;
        } else if (it != server.end() && (it->second.seen != r.seen || it->second.flagged != r.flagged)) {
          TOVREL_TRY(db::save_message_flags(g.conn(), r.id, it->second.seen, it->second.flagged));
          out.changed = true;
        }
      }
      return {};
    }));
  }
  TOVREL_TRY(read_local());
  return FlagPassOutcome{done};
}

NewMailNotice notice_of(const db::PreparedMessage& m, std::int64_t account, const std::string& thread) {
  return {m.from_name.empty() ? m.from_email : m.from_name, m.subject.empty() ? "(no subject)" : m.subject,
          std::to_string(account) + ":" + thread, m.snippet};
}

}  // namespace

Result<FolderSyncResult> sync_folder(ImapSession& session, db::DbHandle& db, const db::Account& account,
                                     const FolderSyncInput& in) {
  FolderSyncResult out;

  auto opened = session.select(in.folder, in.caps.condstore);
  if (!opened) {
    if (!is_refusal(opened.error())) return std::unexpected(std::move(opened).error());
    out.refused = std::move(opened).error();
    return out;
  }
  const SelectedMailbox selected = std::move(*opened);
  log::debug(log::kImap, "sync {}: selected", in.folder);
  out.highest_modseq = selected.highest_modseq;
  out.selected = mark_of(selected);

  // A changed UIDVALIDITY starts the folder afresh.
  std::uint32_t last_uid = 0;
  {
    auto g = db::lock_db(db);
    const auto stored = TOVREL_TRY(db::load_folder_state(g.conn(), account.id, in.folder));
    if (stored && stored->uidvalidity != selected.uidvalidity) {
      TOVREL_TRY(db::in_transaction(g.conn(), db::Transaction::Mode::kImmediate,
                                    [&] { return db::reset_folder(g.conn(), account.id, in.folder); }));
      out.changed = true;
    } else if (stored) {
      last_uid = stored->last_uid;
    }
  }
  const bool incremental_inbox = last_uid != 0 && in.role == "inbox";

  // Flags and removals.
  std::set<std::uint32_t> local;
  const FlagPassOutcome flags = TOVREL_TRY(carry_flags(session, db, account, in, selected, last_uid, local, out));
  if (selected.highest_modseq && flags.done) {
    auto g = db::lock_db(db);
    TOVREL_TRY(
        db::save_folder_modseq(g.conn(), account.id, in.folder, static_cast<std::int64_t>(*selected.highest_modseq)));
  }

  log::debug(log::kImap, "sync {}: flags carried", in.folder);
  // What is new. A SELECT answer without EXISTS tells nothing of the folder's size,
  // so a first synchronisation waits for an answer that does.
  const ImapSession::SummaryItems summary{.header_fields = {"MESSAGE-ID"}};
  std::vector<FetchedMessage> answers;
  bool state_known = true;
  if (last_uid > 0) {
    const bool nothing_new =
        (selected.exists && *selected.exists == 0) || (selected.uidnext && last_uid + 1 >= *selected.uidnext);
    if (!nothing_new) answers = TOVREL_TRY(session.fetch_summaries(SequenceSet::from(last_uid + 1), summary));
  } else if (!selected.exists) {
    state_known = false;
  } else if (*selected.exists > 0) {
    auto by_seq = summary;
    by_seq.by_uid = false;
    const std::uint32_t start = first_sync_start(*selected.exists, db::get_initial_fetch_count(in.role));
    answers = TOVREL_TRY(session.fetch_summaries(SequenceSet::from(start), by_seq));
  }
  log::debug(log::kImap, "sync {}: {} new on the server", in.folder, answers.size());
  std::vector<Download> list;
  std::set<std::int64_t> wanted;
  std::vector<db::HeaderAnswer> headers;
  // A copy the user moved out whose move is still queued is known already, not new mail.
  std::set<std::uint32_t> leaving;
  if (!answers.empty()) {
    auto g = db::lock_db(db);
    leaving = TOVREL_TRY(db::pending_move_uids(g.conn(), account.id, in.folder));
  }
  for (const auto& m : answers) {
    if (!m.uid || *m.uid <= last_uid || local.count(*m.uid) == 1 || leaving.count(*m.uid) == 1) continue;
    list.push_back({*m.uid, m.size.value_or(0)});
    wanted.insert(*m.uid);
    headers.push_back(header_answer_of(m));
  }
  answers.clear();

  // Bodies the account already holds are copied, not downloaded.
  std::uint32_t highest_copied = 0;
  if (!wanted.empty()) {
    const auto copied = TOVREL_TRY(db::copy_known_messages(db, account.id, in.folder, in.role, headers, wanted));
    if (!copied.empty()) {
      out.changed = true;
      highest_copied = static_cast<std::uint32_t>(*copied.rbegin());
      std::erase_if(list, [&](const Download& d) { return copied.count(d.uid) == 1; });
    }
  }
  headers.clear();
  std::sort(list.begin(), list.end(),
            [](const Download& a, const Download& b) { return a.uid != b.uid ? a.uid < b.uid : a.size < b.size; });
  const bool nothing_to_download = list.empty();

  // Download in batches, each stored in one transaction with the folder's state; the writer
  // stores a batch while the next one downloads.
  const auto total = static_cast<std::uint32_t>(list.size());
  // The writer's, until the pipeline has finished.
  bool stored_any = false;
  bool sent_stored = false;  // messages of a sent folder were stored
  std::vector<NewMailNotice> new_mail;
  StorePipeline pipeline(db, in.workers);
  auto downloads = [&]() -> Result<void> {
    std::uint32_t done = 0;
    for (std::size_t position = 0; position < list.size();) {
      // Batches handed over may still be on their way into the store while the queue runs;
      // the queue works on rows the user acted on, which were stored before.
      if (TOVREL_TRY(run_ops_queue(session, db, account, in.caps, in.drafts))) {
        out.ops_ran = true;
        TOVREL_TRY(session.select(in.folder, false));
      }
      const std::size_t end = batch_end(list, position);
      std::vector<std::uint32_t> uids;
      std::uint64_t largest = 0;  // the largest reported size, so a large body is not copied as it arrives
      for (std::size_t i = position; i < end; ++i) {
        uids.push_back(list[i].uid);
        largest = std::max(largest, list[i].size);
      }

      // The batch's answers only: a FETCH response the server sent of its own accord for a
      // message outside the batch is no download, and were last_uid raised to it, a run that
      // broke off before the later batches would never ask for the messages in between again.
      PendingBatch batch = pipeline.batch({account.id, in.folder, in.role});
      TOVREL_TRY(download_batch(session, uids, std::nullopt, account.id, in.folder, batch, largest));
      last_uid = std::max(last_uid, *std::max_element(uids.begin(), uids.end()));
      done += static_cast<std::uint32_t>(end - position);
      position = end;

      TOVREL_TRY(pipeline.submit(
          std::move(batch),
          {.stored = [&](db::Connection& conn, const Downloaded& d, std::int64_t row) -> Result<void> {
             stored_any = true;
             if (in.role == "sent") sent_stored = true;
             if (incremental_inbox && !d.seen && !iequals_ascii(d.message.from_email, account.email))
               new_mail.push_back(notice_of(d.message, account.id, db::message_thread_id(conn, row)));
             return {};
           },
           .finish =
               [&, covered = last_uid](db::Connection& conn) {
                 return db::save_folder_state(conn, account.id, in.folder, in.role, selected.uidvalidity, covered);
               },
           .committed =
               [&, done] {
                 if (in.progress) in.progress(done, total);
               }}));
    }
    return {};
  }();
  // What was handed over is stored before the run ends, also when the server failed: an
  // error of the store comes first, as it concerns an earlier batch.
  const Result<void> stored = pipeline.finish();
  if (!stored) return std::unexpected(stored.error());
  if (!downloads) return std::unexpected(downloads.error());
  if (stored_any) out.changed = true;
  if (sent_stored) out.sent_stored = true;
  out.new_mail.insert(out.new_mail.end(), std::make_move_iterator(new_mail.begin()),
                      std::make_move_iterator(new_mail.end()));

  // The state of a folder that needed no download, and the placeholders' clean-up.
  {
    auto g = db::lock_db(db);
    if (state_known && (nothing_to_download || highest_copied > last_uid)) {
      last_uid = std::max(last_uid, highest_copied);
      TOVREL_TRY(db::save_folder_state(g.conn(), account.id, in.folder, in.role, selected.uidvalidity, last_uid));
    }
    TOVREL_TRY(db::prune_local_placeholders(g.conn(), account.id, in.folder, unix_time_now()));
  }
  log::debug(log::kImap, "sync {}: done", in.folder);
  return out;
}

}  // namespace tovrel::imap
