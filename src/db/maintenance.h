// What makes the store smaller: converting plain bodies to the compressed form (dropping very
// large embedded images on the way), trimming the HTML of old mail, VACUUM, and the size
// figures of the settings screen. Every function here expects the caller to hold the lock
// of the connection it is given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "db/connection.h"

namespace tovrel::db {

// Data URIs longer than this many bytes are removed from HTML bodies.
inline constexpr std::size_t kMaxDataUri = 20'000;
// What a removed data URI becomes.
inline constexpr std::string_view kRemovedImage = "cid:tovrel-removed";

struct StrippedHtml {
  std::string html;
  bool removed = false;  // at least one data URI was replaced
};
// Replaces every "data:image/..." URI of more than kMaxDataUri bytes (up to the first double
// quote, single quote, ")" or space) by kRemovedImage.
StrippedHtml strip_large_data_uris(std::string_view html);

// Converts up to `limit` rows still in the plain state; answers how many.
Result<std::int64_t> compress_bodies(Connection& conn, std::int64_t limit);

// Drops the HTML of messages dated before `cutoff` and marks them partial; answers how many.
Result<std::int64_t> trim_bodies(Connection& conn, std::int64_t cutoff);

// Checkpoints the journal, VACUUMs and checkpoints again (writer connection only).
Result<void> vacuum_db(Connection& conn);

struct StorageStats {
  std::int64_t bytes = 0;     // page size times pages in use
  std::int64_t messages = 0;  // rows of messages
};
Result<StorageStats> storage_stats(Connection& conn);

// The trim cutoff for a stored preferences value: `keep` "3m" keeps 92 days, "1y" 366 days,
// anything else (or a value that is not an object) everything.
std::optional<std::int64_t> cutoff_for_prefs(const nlohmann::json& prefs, std::int64_t now);

}  // namespace tovrel::db
