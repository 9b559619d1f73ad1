#include "imap/sync/sync_plan.h"

#include <gtest/gtest.h>

namespace tovrel::imap {
namespace {

TEST(SyncPlan, FlagPassChoice) {
  struct Case {
    FlagPassInput in;
    FlagPass pass;
  };
  for (const auto& c : std::vector<Case>{
           {{.server_empty = true, .local_rows = 10}, FlagPass::kNone},
           {{.local_rows = 0}, FlagPass::kNone},
           {{.local_rows = 5}, FlagPass::kFull},
           // at 3000 rows the full listing is still used, mod-sequence or not
           {{.local_rows = 3000, .server_modseq = true, .stored_modseq = 9}, FlagPass::kFull},
           {{.local_rows = 3001, .server_modseq = true, .stored_modseq = 9}, FlagPass::kChangedSince},
           {{.local_rows = 3001, .server_modseq = true, .stored_modseq = 9, .full_round = true},
            FlagPass::kChangedSince},
           // no stored mod-sequence yet: only a full round lists a big folder
           {{.local_rows = 3001, .server_modseq = true, .stored_modseq = 0}, FlagPass::kSkip},
           {{.local_rows = 3001, .server_modseq = false, .stored_modseq = 9}, FlagPass::kSkip},
           {{.local_rows = 3001, .full_round = true}, FlagPass::kFull},
       }) {
    EXPECT_EQ(choose_flag_pass(c.in), c.pass) << c.in.server_empty << " " << c.in.local_rows << " " << c.in.full_round;
  }
}

TEST(SyncPlan, FirstSyncFetchesTheNewest) {
  EXPECT_EQ(first_sync_start(150, 2000), 1u);
  EXPECT_EQ(first_sync_start(2500, 2000), 501u);
  EXPECT_EQ(first_sync_start(2000, 2000), 1u);
  EXPECT_EQ(first_sync_start(1, 300), 1u);
}

std::vector<std::size_t> batch_sizes(const std::vector<Download>& list) {
  std::vector<std::size_t> out;
  for (std::size_t pos = 0; pos < list.size();) {
    const std::size_t end = batch_end(list, pos);
    out.push_back(end - pos);
    pos = end;
  }
  return out;
}

TEST(SyncPlan, BatchesHoldAtMost25MessagesAnd8MillionBytes) {
  std::vector<Download> small(30, Download{1, 1000});
  EXPECT_EQ(batch_sizes(small), (std::vector<std::size_t>{25, 5}));

  // A huge first message goes alone; the next ones fill their own batch.
  EXPECT_EQ(batch_sizes({{1, 20'000'000}, {2, 100}, {3, 100}}), (std::vector<std::size_t>{1, 2}));
  // Exactly 8,000,000 bytes still fit; one more byte starts the next batch.
  EXPECT_EQ(batch_sizes({{1, 4'000'000}, {2, 4'000'000}, {3, 1}}), (std::vector<std::size_t>{2, 1}));
  EXPECT_EQ(batch_sizes({{1, 4'000'000}, {2, 4'000'001}}), (std::vector<std::size_t>{1, 1}));
  // Sizes the server did not report count as nothing.
  EXPECT_EQ(batch_sizes(std::vector<Download>(26, Download{1, 0})), (std::vector<std::size_t>{25, 1}));
  EXPECT_TRUE(batch_sizes({}).empty());
}

}  // namespace
}  // namespace tovrel::imap
