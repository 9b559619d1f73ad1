// A set of UIDs or message sequence numbers as IMAP writes them: "5:*", "1:1000", "3,7,9:12".
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "imap/session/etpan_owners.h"

namespace tovrel::imap {

class SequenceSet {
 public:
  // first:last (either order is the same set to the server).
  static SequenceSet range(std::uint32_t first, std::uint32_t last);
  // first:*, up to the highest number in the folder.
  static SequenceSet from(std::uint32_t first);
  // The given numbers, sorted and joined into runs: {9, 3, 10, 11} is "3,9:11". Zeroes,
  // which no message has, are left out.
  static SequenceSet of(std::span<const std::uint32_t> numbers);

  // A set as stored for the operations queue: numbers and first:last ranges joined by ",",
  // without blanks or "*". None for anything else, a zero among them, or an empty text, so
  // that only digits, ":" and "," ever reach a command line.
  static std::optional<SequenceSet> parse(std::string_view text);

  bool empty() const { return ranges_.empty(); }
  bool contains(std::uint32_t n) const;
  std::string text() const;
  // The set as libetpan builds commands from; nullptr when it could not allocate.
  ImapSetPtr to_etpan() const;

 private:
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges_;  // second 0 stands for "*"
};

}  // namespace tovrel::imap
