// Attachments fetched from the server: the store keeps only their metadata, so each use
// downloads the whole message (fetch_raw_message), cuts the part out (parse::extract_attachment)
// and writes it into the `attachments` folder of the local application folder, in a sub-folder
// "{message row id}-{index}" of its own, under a cleaned name that can only name a file
// directly inside that folder. Folders are 0700 and files 0600 (mail is the user's alone),
// never written through a link that stands in their place; a copy saved where the user chose
// is an ordinary new file of the user's.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/handle.h"
#include "lib/error.h"
#include "templates/file_att.h"

namespace tovrel::fetch {

// The longest cleaned name, in bytes.
inline constexpr std::size_t kMaxAttachmentName = 200;

// A file name from mail made safe: the characters of templates::replace_unsafe_file_chars
// become "_", white space goes from both ends and "." from the start; a name over 200 bytes is
// cut on a UTF-8 boundary, keeping its extension; an empty result is "attachment".
std::string clean_attachment_name(std::string_view name);

struct SavedAttachment {
  std::filesystem::path path;  // the written file
  std::string name;            // its cleaned name
};

// Downloads message `id`, extracts attachment `index` and writes it, replacing an earlier
// copy. "Attachment not found" when the message has no attachment at that index.
Result<SavedAttachment> save_attachment_file(db::DbHandle& writer, std::int64_t id, std::uint64_t index);

// Writes the attachment, then either opens it with the desktop's default program (`save`
// false; answers none) or asks where to save it with the native save dialog, starting in the
// Downloads folder, and copies it there (answers the chosen file's name, or none when the
// user cancelled).
Result<std::optional<std::string>> open_attachment(db::DbHandle& writer, std::int64_t id, std::uint64_t index,
                                                   bool save);

// The attachments of the newest message of conversation `conv` that has any, each written as
// a file; [] when the conversation has none (the server is not contacted then). The write lock
// is held only for the lookup.
Result<std::vector<templates::FileAtt>> forward_attachments(db::DbHandle& writer, std::string_view conv);

}  // namespace tovrel::fetch
