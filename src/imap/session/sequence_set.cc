/*
 * Holds message numbers as pairs of first and last, and turns them into command text or a libetpan
 * set. The pairs come from given bounds, a list of numbers or stored text. A last of 0 leaves the
 * range open: contains then tests only the lower end, text writes "*", and to_etpan hands the 0
 * on.
 */
#include "imap/session/sequence_set.h"

#include <algorithm>
#include <charconv>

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
    // Works in one pass because the numbers are sorted and distinct: 3, 9, 10, 11 gives 3:3, then
    // 9:9 grown to 9:11. After 4294967295 the sum wraps to 0, which equals no n, since zeroes were
    // erased.
    if (!s.ranges_.empty() && s.ranges_.back().second + 1 == n) {
      s.ranges_.back().second = n;
    } else {
      s.ranges_.emplace_back(n, n);
    }
  }
  return s;
}

std::optional<SequenceSet> SequenceSet::parse(std::string_view text) {
  auto number = [](std::string_view digits) -> std::optional<std::uint32_t> {
    std::uint32_t n = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // The end check refuses trailing characters such as "12a"; a number past 32 bits sets ec.
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || n == 0) return std::nullopt;
    return n;
  };
  SequenceSet s;
  std::size_t start = 0;
  // With <= the empty item after the comma in "3," is still read, and refused; so is an empty
  // text.
  while (start <= text.size()) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    const std::string_view item = text.substr(start, comma - start);
    const std::size_t colon = item.find(':');
    const auto first = number(item.substr(0, colon));
    const auto last = colon == std::string_view::npos ? first : number(item.substr(colon + 1));
    if (!first || !last) return std::nullopt;
    // "9:3" is kept as 3:9, the order contains relies on.
    s.ranges_.emplace_back(std::min(*first, *last), std::max(*first, *last));
    start = comma + 1;
  }
  return s;
}

bool SequenceSet::contains(std::uint32_t n) const {
  return std::any_of(ranges_.begin(), ranges_.end(),
                     [n](const auto& r) { return n >= r.first && (r.second == 0 || n <= r.second); });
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
