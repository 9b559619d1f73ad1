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

struct InlineImage {
  std::string content_id;  // img{n}.{token}@tovrel, n from 1 in order of appearance
  std::string type;        // as written in the URI, e.g. image/png
  std::string data;        // the decoded picture
};

struct ExtractedHtml {
  std::string html;  // the text with each converted URI replaced by cid:<content id>
  std::vector<InlineImage> images;
};

// The composer's limit on one picture; a decoded picture above it is refused.
inline constexpr std::size_t kMaxInlineImageBytes = 10'000'000;

// Takes the pictures out of `html`. A URI is converted only when it is quoted (" or '), its
// header ends in exactly ";base64" and its payload is strict base64; any other stays as it is.
// A picture over kMaxInlineImageBytes fails with "This image is larger than 10 MB. Attach it as
// a file instead." All pictures of one call share one random token.
Result<ExtractedHtml> extract_inline_images(std::string_view html);

// The whole document: a fixed head, `html` with every class="sig" made class="sig mc-sig",
// and "</body></html>".
std::string wrap_html_body(std::string_view html);

}  // namespace tovrel::drafts
