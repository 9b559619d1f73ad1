/*
 * Compares the folder's counters with those of the last whole pass and, when they differ, lists
 * the folder into a map from Message-ID to UID. Local rows are then matched against that map under
 * the store's lock, while copies to download are only collected. Their bodies are fetched
 * afterwards without the lock, which is taken again for each import, so no server wait blocks the
 * store.
 */
#include "imap/sync/drafts_mirror.h"

#include <map>
#include <set>
#include <vector>

#include "db/drafts.h"
#include "db/ops.h"
#include "lib/utf8.h"

namespace tovrel::imap {
namespace {

struct Import {
  std::int64_t draft_id = 0;  // 0: a new draft
  std::uint32_t uid = 0;
  std::string mid;
};

}  // namespace

std::string normalize_message_id(std::string_view id) {
  const auto b = id.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  id = id.substr(b, id.find_last_not_of(" \t\r\n") - b + 1);
  while (!id.empty() && id.front() == '<') id.remove_prefix(1);
  while (!id.empty() && id.back() == '>') id.remove_suffix(1);
  return std::string(id);
}

Result<bool> mirror_server_drafts(ImapSession& session, db::DbHandle& db, const db::Account& account,
                                  std::optional<DraftsSeen>& seen, const DraftImporter& import) {
  const auto box = TOVREL_TRY(session.examine(account.drafts_folder, false));
  const DraftsSeen now{box.uidvalidity, box.uidnext.value_or(0), box.exists.value_or(0)};
  // An arrival raises UIDNEXT and a removal lowers EXISTS, so either alone makes the values differ
  // and the pass run.
  if (seen && *seen == now) return false;

  // The server map, and whether it is complete: every message answered with its UID.
  std::map<std::string, std::uint32_t> server;
  std::uint32_t answered = 0;
  if (now.exists > 0) {
    const auto listing =
        TOVREL_TRY(session.fetch_summaries(SequenceSet::from(1), {.by_uid = false, .header_fields = {"MESSAGE-ID"}}));
    std::set<std::uint32_t> uids;
    for (const auto& m : listing) {
      if (!m.uid) continue;
      // Counted before the checks below: a \Deleted or header-less message still counts as
      // answered, though it stays out of the map. The set counts a UID answered twice only once.
      uids.insert(*m.uid);
      if (m.has_flag("\\Deleted") || !m.section) continue;
      std::string header = utf8::make_valid(*m.section);
      const auto colon = header.find(':');
      if (colon == std::string::npos) continue;
      std::string value;
      // Dropping blanks everywhere also undoes header folding: "Message-ID:\r\n <a@b>" gives
      // "<a@b>", then "a@b".
      for (char c : header.substr(colon + 1)) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') value += c;
      }
      const auto mid = normalize_message_id(value);
      if (!mid.empty()) server[mid] = *m.uid;
    }
    answered = static_cast<std::uint32_t>(uids.size());
  }
  // With EXISTS 5 and four distinct UIDs the listing is partial; more than EXISTS is fine, as mail
  // may arrive after the EXAMINE.
  const bool complete = answered >= now.exists;

  bool changed = false;
  std::vector<Import> imports;
  {
    auto g = db::lock_db(db);
    for (const auto& row : TOVREL_TRY(db::load_mirrored_drafts(g.conn(), account.id))) {
      if (TOVREL_TRY(db::has_pending_draft_op(g.conn(), db::draft_op_data(row.id)))) continue;  // upload pending
      const auto mid = normalize_message_id(row.server_mid);
      const auto found = server.find(mid);
      if (found != server.end()) {
        // Only the UID was missing, so it is recorded without a download and does not count as a
        // change.
        if (row.server_uid == 0) {
          TOVREL_TRY(db::set_draft_server_uid(g.conn(), row.id, found->second));
        } else if (row.server_uid != found->second) {
          imports.push_back({row.id, found->second, mid});
        }
      } else if (complete) {
        // Only a whole listing proves the copy is gone; a partial one may just have missed it.
        TOVREL_TRY(db::delete_draft_row(g.conn(), row.id));
        changed = true;
      }
    }
    // Normalized like the map's keys; a stored "<a@b>" would otherwise miss "a@b" and be imported
    // again as a new draft.
    std::set<std::string> known;
    for (const auto& mid : TOVREL_TRY(db::load_all_server_mids(g.conn()))) known.insert(normalize_message_id(mid));
    for (const auto& [mid, uid] : server) {
      if (!known.contains(mid)) imports.push_back({0, uid, mid});
    }
  }

  for (const auto& im : imports) {
    std::optional<std::string> raw;
    TOVREL_TRY(
        session.uid_fetch_bodies(SequenceSet::of(std::span(&im.uid, 1)), [&](FetchedMessage&& m) -> Result<void> {
          if (!raw && m.section) raw = std::move(m.section);
          return {};
        }));
    if (!raw) continue;
    auto g = db::lock_db(db);
    if (TOVREL_TRY(import(g.conn(), *raw, im.draft_id, im.mid, im.uid))) changed = true;
  }
  // A partial listing is repeated whole in the next round.
  if (complete) seen = now;
  return changed;
}

}  // namespace tovrel::imap
