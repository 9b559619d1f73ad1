/*
 * Builds the text of copy, move, store, expunge, search and append commands from arguments checked
 * first, so a refused one returns an error before run() is reached. Search results take a second
 * step: run() leaves them in libetpan's response info, and take_search_result() collects them from
 * there.
 */
#include <fmt/format.h>
#include <libetpan/libetpan.h>

#include <utility>

#include "imap/session/etpan_owners.h"
#include "imap/session/imap_string.h"
#include "imap/session/session.h"

// The commands that change the selected folder, for the replay of queued operations. Each is
// sent whole through run(), which reads the answer to its tagged completion.
namespace tovrel::imap {
namespace {

// An empty set is an error here, unlike in uid_fetch_bodies() and uid_search(), which succeed
// without sending anything.
Result<std::string> uid_text(const SequenceSet& uids) {
  if (uids.empty()) return fail("no messages given");
  return uids.text();
}

}  // namespace

std::vector<std::uint32_t> ImapSession::take_search_result() {
  // The exchange leaves null behind, so the list has one owner and is not freed again with the
  // response info. A second call returns an empty vector, the same as a search without matches.
  SearchResultPtr result(imap_->imap_response_info != nullptr
                             ? std::exchange(imap_->imap_response_info->rsp_search_result, nullptr)
                             : nullptr);
  std::vector<std::uint32_t> out;
  if (result == nullptr) return out;
  for (clistiter* it = clist_begin(result.get()); it != nullptr; it = clist_next(it)) {
    out.push_back(*static_cast<const std::uint32_t*>(clist_content(it)));
  }
  return out;
}

Result<void> ImapSession::uid_copy(const SequenceSet& uids, std::string_view mailbox) {
  const std::string set = TOVREL_TRY(uid_text(uids));
  const Piece name = TOVREL_TRY(mailbox_piece(mailbox));
  return run({{fmt::format("UID COPY {} ", set)}, name});
}

Result<void> ImapSession::uid_move(const SequenceSet& uids, std::string_view mailbox) {
  const std::string set = TOVREL_TRY(uid_text(uids));
  const Piece name = TOVREL_TRY(mailbox_piece(mailbox));
  return run({{fmt::format("UID MOVE {} ", set)}, name});
}

Result<void> ImapSession::uid_store(const SequenceSet& uids, std::string_view item) {
  const std::string set = TOVREL_TRY(uid_text(uids));
  // The item goes out unquoted, so the caller writes its syntax: "+FLAGS (\Deleted)" for UID 7
  // gives "UID STORE 7 +FLAGS (\Deleted)".
  if (item.empty() || !can_send(item)) return fail("a STORE item cannot be empty or hold a line break or NUL byte");
  return run({{fmt::format("UID STORE {} {}", set, item)}});
}

Result<void> ImapSession::uid_expunge(const SequenceSet& uids) {
  const std::string set = TOVREL_TRY(uid_text(uids));
  return run({{fmt::format("UID EXPUNGE {}", set)}});
}

// Removes every message flagged \Deleted in the folder, where uid_expunge() spares those outside
// its set.
Result<void> ImapSession::expunge() { return run({{"EXPUNGE"}}); }

Result<std::vector<std::uint32_t>> ImapSession::uid_search_deleted() {
  TOVREL_TRY(run({{"UID SEARCH DELETED"}}));
  return take_search_result();
}

Result<void> ImapSession::append(std::string_view mailbox, std::string_view flags, std::string_view message) {
  // Flags come without parentheses, which are added below; empty flags give "()", a valid empty
  // list.
  if (!can_send(flags)) return fail("a flag list cannot hold a line break or NUL byte");
  const Piece name = TOVREL_TRY(mailbox_piece(mailbox));
  // The message goes as a literal whatever it holds: a literal carries any byte.
  return run({{"APPEND "}, name, {fmt::format(" ({}) ", flags)}, {std::string(message), true}});
}

}  // namespace tovrel::imap
