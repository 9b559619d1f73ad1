// The table of interface files that the build embeds in the program.
//
// tools/embed_assets reads the ui folder and writes generated/ui_assets.cc, which defines the
// four objects declared below. Each file of the folder is one entry:
//
//   key          its path inside ui, forward slashes, one leading "/"  ("/boot.js")
//   data         its bytes compressed with brotli (one stream, quality 11)
//   plain_size   the length of the bytes once decompressed
//
// Entries are sorted by key (byte order). The lookup is a perfect hash: slot_of() with the
// table's seed sends every key to a slot of its own, and the slot holds that entry's index (or
// -1 for an unused slot), so finding a key costs one hash and one comparison. The seed search
// lives here too, so the generator and the lookup can never disagree on the hash.
//
// Everything here is constant data, shared by all threads without a lock.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tovrel::assets::table {

struct Entry {
  std::string_view key;
  const unsigned char* data;  // brotli stream of stored_size bytes, static storage
  std::size_t stored_size;
  std::size_t plain_size;
};

// Defined by the generated source.
extern const std::uint64_t kSeed;
extern const std::span<const std::int32_t> kSlots;  // a power of two long, at least 8
extern const std::span<const Entry> kEntries;       // sorted by key
// "'sha256-<base64>'" of the plain bytes of every ".js" entry, in entry order.
extern const std::span<const std::string_view> kScriptHashes;

// FNV-1a 64 of the key, started from a basis that depends on the seed.
constexpr std::uint64_t key_hash(std::string_view key, std::uint64_t seed) {
  std::uint64_t h = 0xcbf29ce484222325ull ^ (seed * 0x9e3779b97f4a7c15ull);
  for (char c : key) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ull;
  }
  // The low bits of FNV depend mostly on the last bytes, and keys that share an ending
  // (".js", ".html") would crowd together; the murmur3 finaliser spreads every bit before
  // the slot mask takes the low ones.
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  return h;
}

// slot_count must be a power of two.
constexpr std::size_t slot_of(std::string_view key, std::uint64_t seed, std::size_t slot_count) {
  return static_cast<std::size_t>(key_hash(key, seed)) & (slot_count - 1);
}

struct PerfectHash {
  std::uint64_t seed;
  std::vector<std::int32_t> slots;  // slot -> index into the keys, or -1
};

// The first seed (counting from 0) that gives every key its own slot, with as many slots as
// the next power of two of at least twice the keys, and at least 8. With two slots or more per
// key a few dozen keys find a seed within some hundreds of tries; should a set be so large that
// none of the first 65,536 seeds works, the table doubles and the search starts again. The answer depends only on the
// keys, so the generated file is stable between runs. None when two keys are equal, which no table can hold.
inline std::optional<PerfectHash> find_perfect_hash(std::span<const std::string> keys) {
  constexpr std::uint64_t kSeedsPerSize = 1u << 16;
  std::size_t slot_count = std::max<std::size_t>(8, std::bit_ceil(2 * keys.size()));
  for (;; slot_count *= 2) {
    std::vector<std::int32_t> slots(slot_count, -1);
    for (std::uint64_t seed = 0; seed < kSeedsPerSize; ++seed) {
      std::fill(slots.begin(), slots.end(), -1);
      bool fits = true;
      for (std::size_t i = 0; i < keys.size() && fits; ++i) {
        std::int32_t& slot = slots[slot_of(keys[i], seed, slot_count)];
        if (slot >= 0) {
          if (keys[static_cast<std::size_t>(slot)] == keys[i]) return std::nullopt;
          fits = false;
        } else {
          slot = static_cast<std::int32_t>(i);
        }
      }
      if (fits) return PerfectHash{seed, std::move(slots)};
    }
  }
}

}  // namespace tovrel::assets::table
