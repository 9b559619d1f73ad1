// The shared download step of folder synchronisation and the backfill of older mail: fetch
// batches of messages by UID and hand each to the store pipeline, which parses it while the
// rest arrive. Batches' UID FETCHes are sent ahead (BatchDownloads) while the answers to
// earlier ones are still being read.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "imap/session/session.h"
#include "imap/sync/store_pipeline.h"

namespace tovrel::imap {

// One batch to download: `uids` whole, or the first `text_bytes` of each when given. `largest`
// is the largest size the server reported for a whole download (0: unknown), so that a large
// body is gathered in room made for it rather than copied as it grows.
struct BatchRequest {
  std::vector<std::uint32_t> uids;
  std::optional<std::uint32_t> text_bytes;
  std::uint64_t largest = 0;
};

// Downloads sent ahead, in the order sent, each with the batch its messages go to. A server
// may run pipelined commands at once (RFC 3501 section 5.5): the messages of a later download
// can arrive while an earlier one's answer is read, so each message goes to the download that
// asked for its UID, whichever answer brings it. Only the thread that made it uses it.
class BatchDownloads {
 public:
  // `held` (borrowed, may be null): UIDs the folder holds already, passed over.
  BatchDownloads(ImapSession& session, std::int64_t account, std::string_view folder,
                 const std::set<std::uint32_t>* held = nullptr)
      : session_(session), account_(account), folder_(folder), held_(held) {}
  // Drops the answers still due (see drop).
  ~BatchDownloads();
  BatchDownloads(const BatchDownloads&) = delete;
  BatchDownloads& operator=(const BatchDownloads&) = delete;

  // Sends the UID FETCH of `request` without waiting for its answer (nothing for an empty
  // one); its messages are added to `out` (borrowed, kept in place until its answer is read).
  Result<void> send(const BatchRequest& request, PendingBatch& out);
  // Sends, the same way, the summaries of UIDs `first` to `last` with the MESSAGE-ID header
  // (ImapSession::send_summary_fetch): once its answer is read, `out` (borrowed likewise)
  // holds one summary for each UID of the range the server answered for, as they came. An
  // answer without RFC822.SIZE is no summary (the server's own news of a flag change looks
  // like one) and is passed over; so are `held` UIDs, as for downloads. The range must not
  // meet any download's UIDs while both wait.
  Result<void> send_summaries(std::uint32_t first, std::uint32_t last, std::vector<FetchedMessage>& out);
  // Reads the answer to the oldest download sent: once it is read, every message of that
  // download has been added to its batch. Passed over: answers for a UID no download sent
  // asked for (a server may send FETCH responses of its own accord, e.g. for another client's
  // flag change), any answer for a UID after its first, messages flagged \Deleted or \Draft,
  // UIDs in `held`, and answers without a body (logged by take_body).
  Result<void> read_oldest();
  // After a failure: reads and drops the answers still due, so that nothing of a batch after
  // one that was not stored is stored (the folder's state would pass the gap). Stops at a
  // broken connection, which leaves nothing to read.
  void drop();

 private:
  struct Sent {
    std::set<std::uint32_t> uids;
    std::set<std::uint32_t> answered;
    bool partial = false;
    PendingBatch* out = nullptr;
    // A summary download instead: the UIDs first..last, into `summaries`.
    std::uint32_t first = 1, last = 0;
    std::vector<FetchedMessage>* summaries = nullptr;

    bool asked(std::uint32_t uid) const { return summaries != nullptr ? first <= uid && uid <= last : uids.count(uid); }
  };
  ImapSession& session_;
  std::int64_t account_;
  std::string_view folder_;
  const std::set<std::uint32_t>* held_;
  std::deque<Sent> sent_;
};

}  // namespace tovrel::imap
