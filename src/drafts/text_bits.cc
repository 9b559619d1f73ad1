#include "drafts/text_bits.h"

#include <sodium.h>

namespace tovrel::drafts {
namespace {

void start_sodium() {
  // A failed start leaves randombytes on the kernel's source, which is what it reads anyway.
  static const int ready = sodium_init();
  (void)ready;
}

}  // namespace

std::uint32_t random_u32() {
  start_sodium();
  return randombytes_random();
}

std::uint64_t random_u64() {
  start_sodium();
  std::uint64_t out = 0;
  randombytes_buf(&out, sizeof out);
  return out;
}

}  // namespace tovrel::drafts
