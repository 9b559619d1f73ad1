// Checking minisign signatures (https://jedisct1.github.io/minisign/) with libsodium.
//
// Public key: base64 of "Ed" + key id (8 bytes) + Ed25519 public key (32 bytes), the second
// line of a minisign.pub file; also accepted as the whole .pub file in base64 (the form of the
// update settings of other shells).
//
// Signature file, four lines:
//   untrusted comment: <anything>
//   base64("Ed" or "ED", key id, Ed25519 signature (64 bytes))
//   trusted comment: <text>
//   base64(Ed25519 signature (64 bytes) of the signature bytes followed by the trusted comment)
// "ED" signs the BLAKE2b-512 hash of the file, "Ed" (legacy) the file itself. Both are
// accepted; the trusted comment's signature is always checked.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "lib/error.h"

namespace tovrel::updater {

struct MinisignKey {
  std::array<unsigned char, 8> key_id;
  std::array<unsigned char, 32> public_key;
};

struct MinisignSignature {
  bool prehashed = true;  // "ED"
  std::array<unsigned char, 8> key_id;
  std::array<unsigned char, 64> signature;
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<unsigned char, 64> global_signature;
};

Result<MinisignKey> parse_minisign_key(std::string_view text);
Result<MinisignSignature> parse_minisign_signature(std::string_view text);

// Succeeds only when `data` is signed by `key` and the trusted comment by the same key.
Result<void> verify_minisign(const MinisignKey& key, const MinisignSignature& sig, std::span<const unsigned char> data);

}  // namespace tovrel::updater
