// The page's template commands (templates/template_store.h) and the composer's file pickers.
#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

#include "db/handle.h"
#include "lib/error.h"
#include "templates/template_store.h"

namespace tovrel::commands {

// Read on the reader connection.
Result<nlohmann::ordered_json> list_templates(db::DbHandle& reader);
// The page's template record: {id, name, subject, bodyHtml, attachments} (missing keys take 0,
// "" or []), or an array of those values in that order.
Result<templates::Template> read_template(const nlohmann::json& value);
// Holds the write lock to the end, file copies included.
Result<nlohmann::ordered_json> save_template(db::DbHandle& writer, const templates::Template& t);
Result<void> delete_template(db::DbHandle& writer, std::int64_t id);

// Files chosen in the open dialog as [{path, name, size}]; [] when cancelled.
Result<nlohmann::ordered_json> pick_files();

// The largest picture pick_image takes, in bytes.
inline constexpr std::uintmax_t kMaxPickedImage = 10'000'000;
// One picture as {name, dataUrl}; null when cancelled. The file's size is checked before it
// is read: "This image is larger than 10 MB. Attach it as a file instead."
Result<nlohmann::ordered_json> pick_image();

}  // namespace tovrel::commands
