// Small helpers the composition code shares: trimming blanks and drawing random numbers.
#pragma once

#include <cstdint>
#include <string_view>

namespace tovrel::drafts {

inline constexpr std::string_view kBlanks = " \t\r\n\f\v";

// `s` without the ASCII blanks around it.
inline std::string_view trim_blanks(std::string_view s) {
  const auto b = s.find_first_not_of(kBlanks);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(kBlanks) - b + 1);
}

inline bool is_blank(std::string_view s) { return s.find_first_not_of(kBlanks) == std::string_view::npos; }

// From the system's cryptographic source (libsodium, started on first use).
std::uint32_t random_u32();
std::uint64_t random_u64();

}  // namespace tovrel::drafts
