#include "lib/base64.h"

#include <sodium.h>

namespace tovrel {

std::string base64_encode(std::string_view bytes) {
  const std::size_t size = sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string out(size, '\0');  // the size counts a terminating NUL
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(size - 1);
  return out;
}

Result<std::string> base64_decode(std::string_view text) {
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  // No end pointer: text left over after the encoded part fails the call.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        /*ignore=*/nullptr, &length, /*b64_end=*/nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return fail("invalid base64");
  }
  out.resize(length);
  return out;
}

std::optional<std::size_t> base64_decoded_size(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;  // the padding makes every canonical text whole quads
  constexpr std::size_t kPiece = 4 * 16384;       // characters, whole quads
  unsigned char scratch[kPiece / 4 * 3];
  std::size_t total = 0;
  while (!text.empty()) {
    const std::string_view piece = text.substr(0, kPiece);
    text.remove_prefix(piece.size());
    // Padding may only close the whole text, not a piece in its middle.
    if (!text.empty() && piece.back() == '=') return std::nullopt;
    std::size_t length = 0;
    if (sodium_base642bin(scratch, sizeof scratch, piece.data(), piece.size(), /*ignore=*/nullptr, &length,
                          /*b64_end=*/nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
      return std::nullopt;
    }
    total += length;
  }
  return total;
}

bool base64_decode_into(std::string_view text, std::span<unsigned char> out) {
  std::size_t length = 0;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), /*ignore=*/nullptr, &length,
                        /*b64_end=*/nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return false;
  }
  return length == out.size();
}

}  // namespace tovrel
