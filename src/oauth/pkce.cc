/*
 * Draws the random values of a sign-in and derives the challenge from the verifier. A generator
 * failure leaves through TOVREL_TRY, so no partly built value reaches a caller.
 */
#include "oauth/pkce.h"

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cstdint>

#include "oauth/base64url.h"

namespace tovrel::oauth {
namespace {

Result<std::uint64_t> random_u64() {
  std::uint64_t v = 0;
  // Success is the answer 1 alone; after anything else v must not be used as a random number.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(&v), sizeof v) != 1) {
    char buf[256];
    ERR_error_string_n(ERR_get_error(), buf, sizeof buf);
    return fail(fmt::format("random number generator failed: {}", buf));
  }
  return v;
}

}  // namespace

Result<std::string> make_code_verifier() {
  std::string out;
  out.reserve(kVerifierLength);
  for (std::size_t i = 0; i < kVerifierLength; ++i) {
    // The modulo leaves a bias of about 66 / 2^64 per character, far below anything usable.
    out += kVerifierAlphabet[TOVREL_TRY(random_u64()) % kVerifierAlphabet.size()];
  }
  return out;
}

std::string code_challenge(std::string_view verifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  // The hash covers the verifier's characters as sent later in code_verifier, so the token
  // endpoint can repeat the calculation.
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  return base64url_encode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

Result<std::string> make_state() { return fmt::format("{:016x}", TOVREL_TRY(random_u64())); }

}  // namespace tovrel::oauth
