// The piecewise check and the in-place decoding of large base64 payloads agree with the
// whole-text decoder, also where a text spans several of the check's pieces.
#include "lib/base64.h"

#include <gtest/gtest.h>

#include <vector>

namespace tovrel {
namespace {

std::string bytes_of(std::size_t n) {
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>(i * 31 + (i >> 9));
  return out;
}

TEST(Base64Size, CanonicalTextsOfEveryLengthDecodeInPlace) {
  // Lengths around the check's piece of 65,536 characters (49,152 bytes).
  for (std::size_t n : {1u, 2u, 3u, 4u, 49151u, 49152u, 49153u, 98304u, 98306u, 300001u}) {
    const std::string bytes = bytes_of(n);
    const std::string text = base64_encode(bytes);
    const auto size = base64_decoded_size(text);
    ASSERT_TRUE(size) << n;
    EXPECT_EQ(*size, n);
    std::vector<unsigned char> out(n);
    ASSERT_TRUE(base64_decode_into(text, out)) << n;
    EXPECT_TRUE(std::string(out.begin(), out.end()) == bytes) << n;
    std::vector<unsigned char> short_buffer(n - 1);
    EXPECT_FALSE(base64_decode_into(text, short_buffer)) << n;
  }
}

TEST(Base64Size, TextsTheStrictDecoderRefusesHaveNoSize) {
  const std::string whole = base64_encode(bytes_of(49152 + 10));  // two pieces
  std::string padded_piece = base64_encode(bytes_of(49151)) + base64_encode(bytes_of(30));
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"not_whole_quads", "QUJD" + std::string("QQ")},
      {"no_padding", "QQ"},
      {"inner_blank", "QUJD QUJD"},
      {"inner_line_break", whole.substr(0, 100) + "\n" + whole.substr(100, whole.size() - 104)},
      {"padding_ends_the_first_piece", padded_piece},
      {"bad_character_in_the_second_piece", whole.substr(0, 65540) + "*" + whole.substr(65541)},
      {"leftover_bits", "QR=="},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(base64_decoded_size(c.text)) << c.name;
    EXPECT_FALSE(base64_decode(c.text)) << c.name;
  }
}

}  // namespace
}  // namespace tovrel
