// Turning a message of the server's drafts folder into a local draft: its addresses, subject,
// body and conversation, with its attachments written as files under `draft-files`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "db/connection.h"
#include "drafts/draft.h"
#include "lib/error.h"

namespace tovrel::drafts {

// The draft a raw message makes (id 0, updated 0); none when it does not parse. Each
// attachment is written into a new folder under `files_dir` under a free, cleaned name
// (templates/unique_file_name.h), so two attachments of one name, or names such as "" or
// "..", never overwrite one another or leave the folder. A file that cannot be written is the
// error.
Result<std::optional<Draft>> import_server_draft(db::Connection& conn, std::int64_t account, std::string_view raw,
                                                 const std::filesystem::path& files_dir);

// import_server_draft, then stores the draft under `local_id` (0: a new draft) and records its
// server copy (mid, account, uid). Answers whether a draft was stored. Runs in one transaction.
Result<bool> store_server_draft(db::Connection& conn, std::int64_t account, std::string_view raw,
                                const std::filesystem::path& files_dir, std::int64_t local_id, std::string_view mid,
                                std::uint32_t uid);

}  // namespace tovrel::drafts
