// The decisions of folder synchronisation that depend only on counts: which flag pass a
// folder gets, where a first synchronisation starts, and how downloads are cut into batches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tovrel::imap {

// Folders with more stored messages than this are listed in full only in a full round.
inline constexpr std::size_t kFullFlagListLimit = 3000;
// A download batch: at most this many messages and this many reported bytes (its first
// message is always taken, whatever its size).
inline constexpr std::size_t kBatchMessages = 25;
inline constexpr std::uint64_t kBatchBytes = 8'000'000;
// Download batches whose UID FETCH is out while the answer to the first is read: one more
// than the batch being read keeps the server streaming across the batch boundary.
inline constexpr std::size_t kFetchesAhead = 2;

enum class FlagPass {
  kNone,          // nothing to compare: the folder is empty on the server, or nothing is stored
  kChangedSince,  // CONDSTORE: only what changed since the stored mod-sequence
  kFull,          // every UID's flags
  kSkip,          // too many rows to list outside a full round, and no mod-sequence to use
};

struct FlagPassInput {
  bool server_empty = false;  // the SELECT answer reported EXISTS 0
  std::size_t local_rows = 0;
  bool server_modseq = false;  // the SELECT answer carried HIGHESTMODSEQ
  std::uint64_t stored_modseq = 0;
  bool full_round = false;
};

FlagPass choose_flag_pass(const FlagPassInput& in);

// The first message sequence number a first synchronisation fetches, to get the newest
// `count` of `exists` messages (`exists` > 0).
std::uint32_t first_sync_start(std::uint32_t exists, std::int64_t count);

struct Download {
  std::uint32_t uid = 0;
  std::uint64_t size = 0;  // the size the server reported; 0 when it reported none

  bool operator==(const Download&) const = default;
};

// The end (one past) of the batch that starts at `position` of `list`.
std::size_t batch_end(const std::vector<Download>& list, std::size_t position);

}  // namespace tovrel::imap
