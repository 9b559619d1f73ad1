#include "db/body_codec.h"

#include <zstd.h>

namespace tovrel::db {
namespace {

constexpr int kLevel = 9;
// Frames whose size header is missing are decoded by streaming; this bounds one step.
constexpr std::size_t kStreamChunk = 64 * 1024;

bool is_zstd_frame(std::string_view v) {
  return v.size() >= 4 && static_cast<unsigned char>(v[0]) == 0x28 && static_cast<unsigned char>(v[1]) == 0xB5 &&
         static_cast<unsigned char>(v[2]) == 0x2F && static_cast<unsigned char>(v[3]) == 0xFD;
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

// Bodies up to this bound are compressed into a buffer the thread keeps, then copied out at
// their compressed size; larger ones get room of their own, so that no thread keeps megabytes.
constexpr std::size_t kScratchBound = 1 << 20;

// What one thread keeps for compressing, for its whole life: a context at level 9 is several
// MB of tables, and making one per body (as ZSTD_compress does) cost their allocation, with the
// kernel's page mapping, for every message. A reused context compresses to the same bytes as a
// fresh one.
struct Compressor {
  ZSTD_CCtx* ctx = ZSTD_createCCtx();
  std::string scratch;
  ~Compressor() { ZSTD_freeCCtx(ctx); }

  // The frame's size, or a zstd error code.
  std::size_t compress(char* into, std::size_t room, std::string_view body) {
    return ctx != nullptr ? ZSTD_compressCCtx(ctx, into, room, body.data(), body.size(), kLevel)
                          : ZSTD_compress(into, room, body.data(), body.size(), kLevel);
  }
};

}  // namespace

std::string compress_body(std::string_view body) {
  thread_local Compressor c;
  const std::size_t bound = ZSTD_compressBound(body.size());
  std::size_t n = 0;
  if (bound <= kScratchBound) {
    // Written without clearing first: the frame fills what it uses.
    c.scratch.resize_and_overwrite(bound, [&](char* p, std::size_t room) {
      n = c.compress(p, room, body);
      return ZSTD_isError(n) ? 0 : n;
    });
    if (ZSTD_isError(n)) return std::string(body);
    return c.scratch;
  }
  std::string out;
  out.resize_and_overwrite(bound, [&](char* p, std::size_t room) {
    n = c.compress(p, room, body);
    return ZSTD_isError(n) ? 0 : n;
  });
  if (ZSTD_isError(n)) return std::string(body);
  out.shrink_to_fit();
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
