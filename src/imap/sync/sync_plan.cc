/*
 * Pure decisions over the counts and sizes the caller passes in, touching neither store nor
 * server.
 */
#include "imap/sync/sync_plan.h"

namespace tovrel::imap {

FlagPass choose_flag_pass(const FlagPassInput& in) {
  if (in.server_empty || in.local_rows == 0) return FlagPass::kNone;
  // Tested before `full_round`, so a large folder with mod-sequences gets kChangedSince even in a
  // full round.
  if (in.server_modseq && in.stored_modseq != 0 && in.local_rows > kFullFlagListLimit) return FlagPass::kChangedSince;
  if (in.local_rows <= kFullFlagListLimit || in.full_round) return FlagPass::kFull;
  return FlagPass::kSkip;
}

std::uint32_t first_sync_start(std::uint32_t exists, std::int64_t count) {
  if (static_cast<std::int64_t>(exists) < count) return 1;
  // With 10 messages and a count of 3 this gives 8.
  return static_cast<std::uint32_t>(exists - count + 1);
}

std::size_t batch_end(const std::vector<Download>& list, std::size_t position) {
  if (position >= list.size()) return list.size();
  std::uint64_t bytes = list[position].size;
  std::size_t end = position + 1;
  // Sizes 5,000,000, 3,000,000 and 1 make a batch of two; unreported sizes (0) are limited by
  // kBatchMessages alone.
  while (end < list.size() && end - position < kBatchMessages && bytes + list[end].size <= kBatchBytes) {
    bytes += list[end].size;
    ++end;
  }
  return end;
}

}  // namespace tovrel::imap
