/*
 * Seals a map of addresses to secrets under a passphrase and opens it again. Sealing writes the
 * map as JSON, derives a key with Argon2id from a random salt, encrypts with AES-256-GCM and
 * appends the tag; opening goes the other way and parses only after the tag has been verified.
 * Salt and nonce travel with the data in Sealed, while the derivation's costs are constants that
 * both directions share.
 */
#include "export/sealing.h"

#include <argon2.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sodium.h>

#include <fmt/format.h>

#include <array>
#include <climits>
#include <memory>

#include <nlohmann/json.hpp>

#include "lib/base64.h"
#include "lib/deleter.h"
#include "lib/json_strict.h"

namespace tovrel::exporting {
namespace {

// These three values shape the derived key. Changing one gives another key for the same passphrase
// and salt, and files sealed before would then fail as if the passphrase were wrong.
constexpr std::uint32_t kArgonPasses = 2;
constexpr std::uint32_t kArgonMemoryKiB = 19456;
constexpr std::uint32_t kArgonLanes = 1;
constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kSaltBytes = 16;
// The usual GCM nonce length; open_credentials refuses any other.
constexpr std::size_t kNonceBytes = 12;
constexpr std::size_t kTagBytes = 16;

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, Deleter<EVP_CIPHER_CTX_free>>;

// Bytes that are wiped when they go.
class Wiped {
 public:
  explicit Wiped(std::size_t size) : bytes_(size, '\0') {}
  explicit Wiped(std::string bytes) : bytes_(std::move(bytes)) {}
  // Unlike a plain memset before destruction, sodium_memzero is not optimised away.
  ~Wiped() { sodium_memzero(bytes_.data(), bytes_.size()); }
  Wiped(const Wiped&) = delete;
  Wiped& operator=(const Wiped&) = delete;

  unsigned char* data() { return reinterpret_cast<unsigned char*>(bytes_.data()); }
  std::size_t size() const { return bytes_.size(); }
  void resize(std::size_t n) { bytes_.resize(n); }
  std::string_view view() const { return bytes_; }

 private:
  std::string bytes_;
};

// Writes the raw hash into `key`, whose size sets the output length. Argon2 rejects a salt under 8
// bytes, so a file with such a salt gets Argon2's message, not the one for a wrong passphrase.
Result<void> derive_key(std::string_view passphrase, std::string_view salt, Wiped& key) {
  const int rc = argon2_hash(kArgonPasses, kArgonMemoryKiB, kArgonLanes, passphrase.data(), passphrase.size(),
                             salt.data(), salt.size(), key.data(), key.size(), /*encoded=*/nullptr,
                             /*encodedlen=*/0, Argon2_id, ARGON2_VERSION_13);
  if (rc != ARGON2_OK) return fail(argon2_error_message(rc));
  return {};
}

const unsigned char* bytes_of(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

Result<Sealed> seal_credentials(std::string_view passphrase, const SecretsMap& secrets) {
  const auto encryption_failed = [] { return fail("encryption failed"); };
  Wiped plaintext(
      nlohmann::json(secrets).dump(-1, ' ', /*ensure_ascii=*/false, nlohmann::json::error_handler_t::replace));
  // EVP takes lengths as int, and the tag is added to the output, so the longest plaintext is
  // 2147483647 - 16 = 2147483631 bytes.
  if (plaintext.size() > static_cast<std::size_t>(INT_MAX) - kTagBytes) return encryption_failed();

  std::array<unsigned char, kSaltBytes> salt{};
  std::array<unsigned char, kNonceBytes> nonce{};
  // GCM must not use a nonce twice with one key. A fresh salt also gives each file its own key,
  // even under the same passphrase.
  if (RAND_bytes(salt.data(), salt.size()) != 1 || RAND_bytes(nonce.data(), nonce.size()) != 1)
    return encryption_failed();
  Wiped key(kKeyBytes);
  if (!derive_key(passphrase, std::string_view(reinterpret_cast<char*>(salt.data()), salt.size()), key))
    return encryption_failed();

  CipherCtx ctx(EVP_CIPHER_CTX_new());
  // GCM adds no padding: 100 bytes of plaintext give 100 of ciphertext followed by the 16 of the
  // tag, 116 in all.
  std::string out(plaintext.size() + kTagBytes, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  int len = 0;
  int final_len = 0;
  // The cipher is chosen first, then the nonce length is set, and only then are key and nonce
  // given. The tag can be read only after the final step.
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data()) != 1 ||
      EVP_EncryptUpdate(ctx.get(), o, &len, plaintext.data(), static_cast<int>(plaintext.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), o + len, &final_len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, o + len + final_len) != 1) {
    return encryption_failed();
  }
  out.resize(static_cast<std::size_t>(len + final_len) + kTagBytes);
  return Sealed{base64_encode(std::string_view(reinterpret_cast<char*>(salt.data()), salt.size())),
                base64_encode(std::string_view(reinterpret_cast<char*>(nonce.data()), nonce.size())),
                base64_encode(out)};
}

Result<SecretsMap> open_credentials(std::string_view passphrase, const Sealed& sealed) {
  const std::string salt = TOVREL_TRY(base64_decode(sealed.salt));
  Wiped key(kKeyBytes);
  TOVREL_TRY(derive_key(passphrase, salt, key));
  const std::string nonce = TOVREL_TRY(base64_decode(sealed.nonce));
  // EVP reads kNonceBytes from the pointer whatever the string's size, so a shorter nonce must not
  // get that far.
  if (nonce.size() != kNonceBytes)
    return fail(fmt::format("invalid nonce length {}, expected {}", nonce.size(), kNonceBytes));
  const std::string data = TOVREL_TRY(base64_decode(sealed.data));
  // The first test also guards the subtraction, which would wrap around for fewer than 16 bytes.
  // Exactly 16 passes as an empty ciphertext.
  if (data.size() < kTagBytes || data.size() - kTagBytes > static_cast<std::size_t>(INT_MAX))
    return fail(std::string(kWrongPassphrase));

  const std::size_t cipher_len = data.size() - kTagBytes;
  Wiped plaintext(cipher_len);
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  int final_len = 0;
  // The tag is handed over before the final step, which compares it. A wrong passphrase and
  // altered data both fail there and cannot be told apart, hence the single message. The
  // const_cast is there because the control call takes a non-const pointer; the tag is only read.
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), bytes_of(nonce)) != 1 ||
      EVP_DecryptUpdate(ctx.get(), plaintext.data(), &len, bytes_of(data), static_cast<int>(cipher_len)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes,
                          const_cast<unsigned char*>(bytes_of(data)) + cipher_len) != 1 ||
      // Verifies the tag; until it has, the plaintext is not looked at.
      EVP_DecryptFinal_ex(ctx.get(), plaintext.data() + len, &final_len) != 1) {
    return fail(std::string(kWrongPassphrase));
  }
  plaintext.resize(static_cast<std::size_t>(len + final_len));

  // The reader's own texts quote the input, which here holds secrets: one text says it all.
  const auto not_a_map = [] { return fail(std::string(kNotASecretsMap)); };
  auto doc = parse_json_strict(plaintext.view());
  if (!doc || !doc->is_object()) return not_a_map();
  SecretsMap secrets;
  for (auto& [address, secret] : doc->items()) {
    // One value that is not a string refuses the whole map, so no partial set of secrets is
    // returned.
    if (!secret.is_string()) return not_a_map();
    secrets.emplace(address, secret.get<std::string>());
  }
  return secrets;
}

}  // namespace tovrel::exporting
