/*
 * Copies one attachment's decoded bytes, name and MIME type out of a raw message, which is parsed
 * anew for each call.
 */
#include "parse/attachment.h"

#include "parse/message.h"
#include "parse/structure.h"

namespace tovrel::parse {

std::optional<AttachmentData> extract_attachment(std::string_view raw, std::uint64_t index) {
  if (raw.empty()) return std::nullopt;
  MimeMessage message = open_message(raw);
  if (!message) return std::nullopt;
  const BodyParts parts = classify_parts(message.get());
  if (index >= parts.attachments.size()) return std::nullopt;
  // The result holds strings only, so no pointer into the message outlives it.
  GMimeObject* part = parts.attachments[index];
  AttachmentData out;
  out.name = part_file_name(part);
  if (out.name.empty()) {
    // Index 0 without a name gives "attachment-1".
    out.name =
        GMIME_IS_MESSAGE_PART(part) ? std::string("forwarded-message.eml") : "attachment-" + std::to_string(index + 1);
  }
  out.data = decoded_part_bytes(part);
  out.mime = get_part_mime(part);
  return out;
}

}  // namespace tovrel::parse
