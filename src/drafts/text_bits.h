// Small helpers the composition code shares: drawing random numbers.
#pragma once

#include <cstdint>
#include <string_view>

namespace tovrel::drafts {

// From the system's cryptographic source (libsodium, started on first use).
std::uint32_t random_u32();
std::uint64_t random_u64();

}  // namespace tovrel::drafts
