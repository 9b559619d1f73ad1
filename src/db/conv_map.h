// Which conversation each stored message belongs to, with every conversation's summary, held
// in memory for one connection.
//
// A search for a common word matches a large part of the store: found through SQL, each
// matching message costs a look-up of its conversation and each conversation a look-up of its
// summary, and a word in a tenth of a million messages takes a third of a second. With the map
// the same answer is an array index per message and a scan of a bit per conversation.
//
// The map is a copy, so it is used only while it shows exactly what the connection sees:
// `current` compares SQLite's data_version (which changes whenever another connection commits)
// with the one the map was built at. Any commit, a new message, a read flag, a snooze, makes it
// stale; the next search that is worth it builds it anew, the others take the SQL path. Read it
// inside one read transaction with the statements whose rows it maps, so that both see one
// snapshot.
//
// Conversations are numbered from 1 in the summary table's key order (account id, then thread
// id in byte order), which is the order the SQL path hands them on in; 0 stands for none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "db/convs_queries.h"

namespace tovrel::db {

class ConvMap {
 public:
  // Whether the map was built from the snapshot the connection reads now.
  Result<bool> current(Connection& conn);
  // Reads every summary, every message's conversation and the snoozes anew. A store whose
  // message row ids are too sparse for an array leaves the map empty and not current.
  Result<void> rebuild(Connection& conn);

  // The number of conversations; they are numbered 1 to size().
  std::uint32_t size() const { return static_cast<std::uint32_t>(convs_.size()); }
  // The conversation of a message row, or 0 when the row is unknown or has no summary.
  std::uint32_t conversation_of(std::int64_t row) const {
    return row >= 0 && static_cast<std::uint64_t>(row) < conv_of_.size() ? conv_of_[static_cast<std::size_t>(row)] : 0;
  }
  std::int64_t account_of(std::uint32_t n) const { return convs_[n - 1].account_id; }
  // The summary of conversation n as read_thread_sum_row reads it at `now`; without
  // `with_thread_id` its thread_id and snooze_label stay empty, for a filter that needs neither.
  ThreadSum summary(std::uint32_t n, std::int64_t now, bool with_thread_id) const;

 private:
  struct Conv {
    std::int64_t account_id = 0;
    std::int64_t last = 0;
    std::int64_t cnt = 0;
    std::uint32_t thread_at = 0;  // offset of the thread id in thread_ids_
    std::uint32_t thread_len = 0;
    std::uint32_t state = 0;  // 1 + index into states_, or 0 without a thread_state row
    std::uint16_t flags = 0;  // the kFlag bits of conv_map.cc
  };
  struct State {
    std::optional<std::int64_t> snooze_until;
    std::string snooze_label;
    std::int64_t bumped_at = 0;
  };

  std::string_view thread_id(const Conv& c) const {
    return std::string_view(thread_ids_).substr(c.thread_at, c.thread_len);
  }
  // The number of the conversation with this key, or 0.
  std::uint32_t find(std::int64_t account_id, std::string_view thread_id) const;

  std::optional<std::int64_t> version_;  // data_version at the build; none before the first
  std::vector<Conv> convs_;
  std::string thread_ids_;
  std::vector<State> states_;
  std::vector<std::uint32_t> conv_of_;  // by message row id
};

}  // namespace tovrel::db
