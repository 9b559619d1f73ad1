/*
 * Reads minisign public keys and signatures from text and checks a file's bytes against them with
 * libsodium. Both parsers share the base64 and line helpers and check a field's decoded length
 * before copying from fixed offsets, so the copies stay within the bytes. verify_minisign takes
 * the two parsed values and requires, in turn, the same key id, a matching signature of the data
 * and a matching signature of the trusted comment.
 */
#include "updater/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

namespace tovrel::updater {
namespace {

constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";

Result<void> init_sodium() {
  static std::once_flag once;
  // The result is static so that later calls, for which call_once runs nothing, still report a
  // failed start.
  static int rc = 0;
  std::call_once(once, [] { rc = sodium_init(); });
  // sodium_init answers 1 when the library was already started, so only a negative result is a
  // failure.
  if (rc < 0) return fail("the signature library could not start");
  return {};
}

std::optional<std::vector<unsigned char>> from_base64(std::string_view text) {
  // Decoded bytes never outnumber the base64 characters, so the text's length is room enough; `n`
  // then gives the real size.
  std::vector<unsigned char> out(text.size());
  std::size_t n = 0;
  // With no characters to ignore and no end pointer, a line break or trailing text makes the
  // decoding fail, hence the trim in the callers.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &n, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  out.resize(n);
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ')) s.remove_suffix(1);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\n')) s.remove_prefix(1);
  return s;
}

// The views point into `text`, which must outlive them. Blank lines are kept so that line
// positions hold, but a final newline adds none: "a\r\nb\n" gives "a" and "b".
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

std::optional<MinisignKey> key_from_line(std::string_view line) {
  auto bytes = from_base64(trim(line));
  // The 42 bytes are 2 algorithm letters, 8 bytes of key id and 32 of public key.
  if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') return std::nullopt;
  MinisignKey key;
  std::copy_n(bytes->begin() + 2, 8, key.key_id.begin());
  std::copy_n(bytes->begin() + 10, 32, key.public_key.begin());
  return key;
}

}  // namespace

Result<MinisignKey> parse_minisign_key(std::string_view text) {
  TOVREL_TRY(init_sodium());
  if (auto key = key_from_line(text)) return *key;
  // The whole public key file in base64: its comment line, then the key line.
  if (auto file = from_base64(trim(text))) {
    const std::string decoded(file->begin(), file->end());
    for (std::string_view line : lines_of(decoded)) {
      if (line.starts_with(kUntrustedPrefix)) continue;
      if (auto key = key_from_line(line)) return *key;
    }
  }
  return fail("the update key is not a minisign public key");
}

Result<MinisignSignature> parse_minisign_signature(std::string_view text) {
  TOVREL_TRY(init_sodium());
  const auto bad = [] { return fail("the update's signature is not a minisign signature"); };
  const auto lines = lines_of(text);
  if (lines.size() < 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix))
    return bad();
  MinisignSignature sig;
  auto main = from_base64(trim(lines[1]));
  // The 74 bytes are 2 letters, 8 bytes of key id and 64 of signature. The second letter tells
  // whether the file's hash ('D') or the file itself ('d') was signed.
  if (!main || main->size() != 74 || (*main)[0] != 'E') return bad();
  if ((*main)[1] == 'D') {
    sig.prehashed = true;
  } else if ((*main)[1] == 'd') {
    sig.prehashed = false;
  } else {
    return bad();
  }
  std::copy_n(main->begin() + 2, 8, sig.key_id.begin());
  std::copy_n(main->begin() + 10, 64, sig.signature.begin());
  // Kept untrimmed, because the global signature covers the comment's exact bytes: dropping a
  // trailing space would make verify_minisign refuse it.
  sig.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  auto global = from_base64(trim(lines[3]));
  if (!global || global->size() != 64) return bad();
  std::copy_n(global->begin(), 64, sig.global_signature.begin());
  return sig;
}

Result<void> verify_minisign(const MinisignKey& key, const MinisignSignature& sig,
                             std::span<const unsigned char> data) {
  TOVREL_TRY(init_sodium());
  if (sig.key_id != key.key_id) return fail("the update is signed with another key than this build's");

  int rc = 0;
  if (sig.prehashed) {
    unsigned char hash[crypto_generichash_BYTES_MAX];
    // The hash is taken at its full 64 bytes; another length gives a different hash, which the
    // signature would not match.
    crypto_generichash(hash, sizeof hash, data.data(), data.size(), nullptr, 0);
    rc = crypto_sign_verify_detached(sig.signature.data(), hash, sizeof hash, key.public_key.data());
  } else {
    rc = crypto_sign_verify_detached(sig.signature.data(), data.data(), data.size(), key.public_key.data());
  }
  if (rc != 0) return fail("the update's signature does not match its file");

  // The global signature covers the 64 signature bytes followed by the comment, so a comment taken
  // from another signature fails here.
  std::vector<unsigned char> signed_comment(sig.signature.begin(), sig.signature.end());
  signed_comment.insert(signed_comment.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), signed_comment.data(), signed_comment.size(),
                                  key.public_key.data()) != 0)
    return fail("the update's trusted comment does not match its signature");
  return {};
}

}  // namespace tovrel::updater
