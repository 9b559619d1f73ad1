#include "imap/session/sequence_set.h"

#include <algorithm>

namespace tovrel::imap {

SequenceSet SequenceSet::range(std::uint32_t first, std::uint32_t last) {
  SequenceSet s;
  s.ranges_.emplace_back(first, last);
  return s;
}

SequenceSet SequenceSet::from(std::uint32_t first) {
  SequenceSet s;
  s.ranges_.emplace_back(first, 0);
  return s;
}

SequenceSet SequenceSet::of(std::span<const std::uint32_t> numbers) {
  std::vector<std::uint32_t> sorted(numbers.begin(), numbers.end());
  std::erase(sorted, 0u);
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  SequenceSet s;
  for (const std::uint32_t n : sorted) {
    if (!s.ranges_.empty() && s.ranges_.back().second + 1 == n) {
      s.ranges_.back().second = n;
    } else {
      s.ranges_.emplace_back(n, n);
    }
  }
  return s;
}

std::string SequenceSet::text() const {
  std::string out;
  for (const auto& [first, last] : ranges_) {
    if (!out.empty()) out += ',';
    out += std::to_string(first);
    if (last != first) out += ':' + (last == 0 ? std::string("*") : std::to_string(last));
  }
  return out;
}

ImapSetPtr SequenceSet::to_etpan() const {
  ImapSetPtr set(mailimap_set_new_empty());
  if (set == nullptr) return nullptr;
  for (const auto& [first, last] : ranges_) {
    if (mailimap_set_add_interval(set.get(), first, last) != MAILIMAP_NO_ERROR) return nullptr;
  }
  return set;
}

}  // namespace tovrel::imap
