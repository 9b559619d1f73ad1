#include "app/assets.h"

#include <brotli/decode.h>

#include <cstdint>

#include "app/asset_table.h"

namespace tovrel::assets {
namespace {

const table::Entry* find(std::string_view key) {
  const std::size_t slot = table::slot_of(key, table::kSeed, table::kSlots.size());
  const std::int32_t index = table::kSlots[slot];
  if (index < 0) return nullptr;
  const table::Entry& entry = table::kEntries[static_cast<std::size_t>(index)];
  return entry.key == key ? &entry : nullptr;
}

std::optional<std::string> decompress(const table::Entry& entry) {
  std::string plain(entry.plain_size, '\0');
  std::size_t size = plain.size();
  const BrotliDecoderResult rc =
      BrotliDecoderDecompress(entry.stored_size, entry.data, &size, reinterpret_cast<std::uint8_t*>(plain.data()));
  // A stream longer than its recorded size ends in NEEDS_MORE_OUTPUT, a shorter one here.
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || size != entry.plain_size) return std::nullopt;
  return plain;
}

std::string_view content_type_of(std::string_view key) {
  struct Type {
    std::string_view extension;
    std::string_view type;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".css", "text/css"},
      {".txt", "text/plain"},
  };
  for (const Type& t : kTypes) {
    if (key.ends_with(t.extension)) return t.type;
  }
  return "application/octet-stream";
}

// "/a//b/?x#y" -> "/a//b"; "", "/" and "?x" -> "/index.html".
std::string normalise(std::string_view request_path) {
  std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
  if (path.ends_with('/')) path.remove_suffix(1);
  while (path.starts_with('/')) path.remove_prefix(1);
  if (path.empty()) path = "index.html";
  return "/" + std::string(path);
}

}  // namespace

std::optional<std::string> asset_bytes(std::string_view key) {
  const table::Entry* entry = find(key);
  if (entry == nullptr) return std::nullopt;
  return decompress(*entry);
}

std::vector<std::string> script_hashes() { return {table::kScriptHashes.begin(), table::kScriptHashes.end()}; }

std::optional<ServedAsset> serve(std::string_view request_path) {
  const std::string path = normalise(request_path);
  const std::string candidates[] = {path, path + ".html", path + "/index.html", "/index.html"};
  for (const std::string& key : candidates) {
    const table::Entry* entry = find(key);
    if (entry == nullptr) continue;
    std::optional<std::string> body = decompress(*entry);
    if (!body) return std::nullopt;
    ServedAsset answer{key, std::move(*body), std::string(content_type_of(key)), std::nullopt};
    if (answer.content_type == "text/html") answer.csp = content_security_policy();
    return answer;
  }
  return std::nullopt;
}

std::string content_security_policy() {
  // Scripts come only from the page's own files, named by hash so that the policy pins their
  // content. style-src must stay exactly as written: a hash or nonce in it would make the web
  // view ignore 'unsafe-inline', and the page's inline styles with it. The page's commands go
  // through a WebKit script message handler, which has no network origin, so connect-src
  // leaves the page no connection of its own.
  std::string script_src = "'self'";
  for (std::string_view hash : table::kScriptHashes) {
    script_src += ' ';
    script_src += hash;
  }
  return "default-src 'self'; "
         "connect-src ipc:; "
         "font-src 'self' data:; "
         "frame-src 'self' about: data:; "
         "img-src 'self' data: blob: https: http:; "
         "script-src " +
         script_src +
         "; "
         "style-src 'self' 'unsafe-inline'";
}

}  // namespace tovrel::assets
