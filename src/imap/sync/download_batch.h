// The shared steps of folder synchronisation and the backfill of older mail: download a batch
// of messages by UID, parse each, and store the batch as copies in one folder.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "imap/session/session.h"
#include "lib/parsed_message.h"

namespace tovrel::imap {

// A downloaded message, parsed and ready to store.
struct Downloaded {
  std::uint32_t uid = 0;
  bool seen = false;
  bool flagged = false;
  bool partial = false;  // only the first bytes were fetched
  ParsedMessage message;
};

// Fetches `uids` (whole, or the first `text_bytes` of each when given) and parses each answer
// into `out`. Passed over: answers for a UID outside `uids` (a server may send FETCH responses
// of its own accord, e.g. for another client's flag change), messages flagged \Deleted or
// \Draft, and answers that give no message (logged by parse_downloaded). `largest` is the
// largest size the server reported for a whole download (0: unknown), so that a large body is
// gathered in room made for it rather than copied as it grows.
Result<void> download_batch(ImapSession& session, const std::vector<std::uint32_t>& uids,
                            std::optional<std::uint32_t> text_bytes, std::int64_t account, std::string_view folder,
                            std::vector<Downloaded>& out, std::uint64_t largest = 0);

// Where a batch is stored.
struct BatchTarget {
  std::int64_t account = 0;
  std::string folder;
  std::string role;
};

// Stores every message of the batch as a copy in the target folder (partial ones marked),
// calling `stored` after each with its row id. Runs on the caller's connection inside its
// transaction; the caller holds the write lock.
Result<void> store_batch(db::Connection& conn, const BatchTarget& target, const std::vector<Downloaded>& batch,
                         const std::function<Result<void>(const Downloaded&, std::int64_t row)>& stored = {});

}  // namespace tovrel::imap
