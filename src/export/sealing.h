// The sealed credentials of the settings file: a map of lower-cased account address to secret
// (the password, or the refresh token of an OAuth account), written as compact JSON and
// encrypted with a key derived from the user's passphrase.
//
//   key    Argon2id, version 0x13, 19456 KiB, 2 passes, parallelism 1, 32 bytes, over the
//          passphrase's UTF-8 bytes and the salt; no secret key, no associated data
//   cipher AES-256-GCM (OpenSSL), 12-byte nonce, empty associated data, the 16-byte tag
//          after the ciphertext; the tag is checked before any plaintext is used
//
// The salt (16 bytes) and the nonce are drawn fresh from OpenSSL's random source for every
// seal. Key and plaintext buffers are wiped when they go; nothing here logs.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "export/settings_file.h"
#include "lib/error.h"

namespace tovrel::exporting {

using SecretsMap = std::map<std::string, std::string>;  // lower-cased address -> secret

inline constexpr std::string_view kWrongPassphrase = "Wrong passphrase";
// Opened credentials that are not a JSON object of texts. The JSON reader's own texts quote
// the input, so they are not passed on: the input is secrets.
inline constexpr std::string_view kNotASecretsMap = "The sealed credentials are not a list of secrets";

// Seals `secrets`; "encryption failed" when the cipher or the random source refuses. The
// caller has checked the passphrase rule.
Result<Sealed> seal_credentials(std::string_view passphrase, const SecretsMap& secrets);

// Opens sealed credentials. "Wrong passphrase" for a wrong passphrase or altered data (the two
// are not told apart); "invalid base64" for a field that does not decode; the key
// derivation's text for a salt it refuses (shorter than 8 bytes); "invalid nonce length {},
// expected 12" for a nonce of another size; kNotASecretsMap when the plaintext is not an
// object of texts.
Result<SecretsMap> open_credentials(std::string_view passphrase, const Sealed& sealed);

}  // namespace tovrel::exporting
