#include "db/body_codec.h"

#include <zstd.h>

namespace tovrel::db {
namespace {

constexpr int kLevel = 9;
// Frames whose size header is missing are decoded by streaming; this bounds one step.
constexpr std::size_t kStreamChunk = 64 * 1024;

bool is_zstd_frame(std::string_view v) {
  return v.size() >= 4 && static_cast<unsigned char>(v[0]) == 0x28 &&
         static_cast<unsigned char>(v[1]) == 0xB5 && static_cast<unsigned char>(v[2]) == 0x2F &&
         static_cast<unsigned char>(v[3]) == 0xFD;
}

bool stream_decompress(std::string_view in, std::string& out) {
  ZSTD_DCtx* ctx = ZSTD_createDCtx();
  if (ctx == nullptr) return false;
  ZSTD_inBuffer input{in.data(), in.size(), 0};
  std::string chunk(kStreamChunk, '\0');
  std::size_t rc = 1;
  while (input.pos < input.size) {
    ZSTD_outBuffer output{chunk.data(), chunk.size(), 0};
    rc = ZSTD_decompressStream(ctx, &output, &input);
    if (ZSTD_isError(rc)) break;
    out.append(chunk.data(), output.pos);
  }
  ZSTD_freeDCtx(ctx);
  return !ZSTD_isError(rc) && rc == 0;
}

}  // namespace

std::string compress_body(std::string_view body) {
  std::string out(ZSTD_compressBound(body.size()), '\0');
  const std::size_t n = ZSTD_compress(out.data(), out.size(), body.data(), body.size(), kLevel);
  if (ZSTD_isError(n)) return std::string(body);
  out.resize(n);
  return out;
}

std::optional<std::string> decompress_body_checked(std::string_view stored) {
  if (!is_zstd_frame(stored)) return std::string(stored);
  const unsigned long long size = ZSTD_getFrameContentSize(stored.data(), stored.size());
  std::string out;
  if (size == ZSTD_CONTENTSIZE_ERROR) return std::nullopt;
  if (size == ZSTD_CONTENTSIZE_UNKNOWN) {
    if (!stream_decompress(stored, out)) return std::nullopt;
    return out;
  }
  out.resize(size);
  const std::size_t n = ZSTD_decompress(out.data(), out.size(), stored.data(), stored.size());
  if (ZSTD_isError(n)) return std::nullopt;
  out.resize(n);
  return out;
}

std::string decompress_body(std::string_view stored) {
  return decompress_body_checked(stored).value_or(std::string(stored));
}

}  // namespace tovrel::db
