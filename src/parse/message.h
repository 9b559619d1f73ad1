// The parser of fetched mail: raw RFC 5322 bytes to the ParsedMessage that storage keeps.
//
// GMime reads the MIME tree, RFC 2047 and RFC 2231 words, transfer encodings and charsets
// (the ids of Message-ID, In-Reply-To and References are read by lib/message_ids.h); this
// module decides which of its results become the record. It never fails on content:
// missing, repeated or broken headers give empty values, a bad charset gives U+FFFD where
// bytes do not convert, and a multipart cut off before its end (as a partial fetch returns
// it) yields what arrived. Bytes GMime cannot read as a message at all (a body without header
// lines) give a record without headers whose plain text is the bytes; only no bytes at all
// give no record.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "lib/message_ids.h"
#include "lib/parsed_message.h"
#include "parse/gmime_owners.h"
#include "parse/rich_html.h"
#include "parse/snippet.h"
#include "parse/structure.h"

namespace tovrel::parse {

using tovrel::strip_angle_brackets;

struct ParseOptions {
  // Unix seconds for a message whose Date header is missing, unreadable, or not after 1970.
  std::int64_t fallback_date = 0;
  // Replace the "cid:" references of inline images in the HTML by data: URLs of the image
  // bytes (for drafts opened in the composer). Synchronisation leaves them as references.
  bool embed_images = false;
};

// The record of one raw message; none only when `raw` is empty. Pure: it touches no store and
// no network, and may run on any thread.
std::optional<ParsedMessage> parse_message(std::string_view raw, const ParseOptions& options);

// The GMime message of `raw` with the options the parser uses, for callers that need a part
// of it (an attachment by its AttMeta::index, through classify_parts); null when unreadable.
// It reads `raw` in place: the bytes must stay alive and unchanged while the message is used.
MimeMessage open_message(std::string_view raw);

// The decoded bytes of a leaf part (transfer encoding undone; no charset conversion). An
// attached message gives its bytes as written out.
std::string decoded_part_bytes(GMimeObject* part);

// Inline images embedded into HTML are kept up to this many decoded bytes.
inline constexpr std::size_t kMaxEmbeddedImage = 24'999'999;

}  // namespace tovrel::parse
