// One attachment cut out of a raw message, by the index its AttMeta carries: the parser's list
// of attachments (classify_parts) decides, so stored metadata and extraction always agree.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovrel::parse {

struct AttachmentData {
  std::string data;  // decoded bytes; an attached message as its whole source
  std::string name;  // as the message gives it, or attachment-{index+1} / forwarded-message.eml
  std::string mime;  // get_part_mime of the part
};

// None when the message does not parse or has no attachment at `index`.
std::optional<AttachmentData> extract_attachment(std::string_view raw, std::uint64_t index);

}  // namespace tovrel::parse
