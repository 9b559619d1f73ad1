// The HTML body of outgoing mail: pictures the composer keeps as quoted base64 `data:image/`
// URIs become inline parts referenced by `cid:` URLs, and the result is wrapped into a
// complete document whose style keeps signatures readable in dark mode.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "lib/error.h"

namespace tovrel::drafts {

// A picture is not decoded here: pasted pictures can be large, so the assembler decodes each
// one once, straight into the MIME part that carries it.
struct InlineImage {
  std::string content_id;    // img{n}.{token}@tovrel, n from 1 in order of appearance
  std::string type;          // as written in the URI, e.g. image/png
  std::string_view encoded;  // the URI's base64 payload, borrowed from the scanned text
  std::size_t size = 0;      // the number of bytes it decodes to
};

struct ExtractedHtml {
  std::string html;  // the text with each converted URI replaced by cid:<content id>
  std::vector<InlineImage> images;
};

// Takes the pictures out of `html`. A URI is converted only when it is quoted (" or '), its
// header ends in exactly ";base64" and its payload is strict base64; any other stays as it is.
// Never fails, whatever the pictures' sizes. All pictures of one call share one random token.
// The images borrow from `html`, which must outlive them.
ExtractedHtml extract_inline_images(std::string_view html);

// The whole document: a fixed head, `html` with every class="sig" made class="sig mc-sig",
// and "</body></html>".
std::string wrap_html_body(std::string_view html);

}  // namespace tovrel::drafts
