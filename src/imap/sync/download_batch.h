// The shared download step of folder synchronisation and the backfill of older mail: fetch a
// batch of messages by UID and hand each to the store pipeline, which parses it while the
// rest arrive.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "imap/session/session.h"
#include "imap/sync/store_pipeline.h"

namespace tovrel::imap {

// Fetches `uids` (whole, or the first `text_bytes` of each when given) and adds each answer
// to `out`. Passed over: answers for a UID outside `uids` (a server may send FETCH responses
// of its own accord, e.g. for another client's flag change), any answer for a UID after its
// first, messages flagged \Deleted or \Draft, answers for a UID in `held` (the folder holds
// it already), and answers without a body (logged by take_body). `largest` is the largest
// size the server reported for a whole download (0: unknown), so that a large body is
// gathered in room made for it rather than copied as it grows.
Result<void> download_batch(ImapSession& session, const std::vector<std::uint32_t>& uids,
                            std::optional<std::uint32_t> text_bytes, std::int64_t account, std::string_view folder,
                            PendingBatch& out, std::uint64_t largest = 0,
                            const std::set<std::uint32_t>* held = nullptr);

}  // namespace tovrel::imap
