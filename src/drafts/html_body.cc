/*
 * Prepares the composer's HTML for mailing in two independent passes over the text, neither of
 * which parses it as HTML. The first copies the text through while swapping embedded pictures for
 * `cid:` references and listing them; the second adds the document frame and tags signatures. The
 * caller needs both, in that order, and builds a part for each listed picture under the same
 * content id.
 */
#include "drafts/html_body.h"

#include <optional>

#include <fmt/format.h>

#include "drafts/text_bits.h"
#include "lib/base64.h"
#include "lib/text.h"

namespace tovrel::drafts {
namespace {

constexpr std::string_view kMarker = "data:image/";
constexpr std::string_view kBase64 = ";base64";

// The dark-mode rule selects `mc-sig`, the class wrap_html_body adds, so the two names must change
// together.
constexpr std::string_view kHead =
    R"(<!DOCTYPE html><html><head><meta charset="utf-8"><meta name="color-scheme" content="light dark">)"
    R"(<meta name="supported-color-schemes" content="light dark"><style>@media (prefers-color-scheme: dark))"
    R"({.mc-sig,.mc-sig *{color:#e8eaed!important}}</style></head><body style="font-family:-apple-system,)"
    R"(Segoe UI,Roboto,Helvetica,Arial,sans-serif;font-size:15px;line-height:1.5">)";

// The decoded length of strict standard base64 with its padding (lib/base64.h); none for
// anything else, an empty payload and inner blanks included.
std::optional<std::size_t> picture_size(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return base64_decoded_size(text);
}

}  // namespace

ExtractedHtml extract_inline_images(std::string_view html) {
  const std::string token = fmt::format("{:08x}", random_u32());
  ExtractedHtml out;
  out.html.reserve(html.size());
  std::string_view rest = html;
  while (true) {
    const auto at = rest.find(kMarker);
    if (at == std::string_view::npos) break;
    // Without a quote in front, only the marker is copied and skipped, so the search goes on right
    // behind it and still finds later pictures.
    if (at == 0 || (rest[at - 1] != '"' && rest[at - 1] != '\'')) {
      out.html += rest.substr(0, at + kMarker.size());
      rest.remove_prefix(at + kMarker.size());
      continue;
    }
    // The URI ends at the same kind of quote that opened it. With no such quote, the loop ends and
    // the remainder is copied unchanged.
    const auto close = rest.find(rest[at - 1], at);
    if (close == std::string_view::npos) break;
    const std::string_view uri = rest.substr(at, close - at);
    out.html += rest.substr(0, at);
    const auto comma = uri.find(',');
    std::string_view payload;
    std::optional<std::size_t> size;
    if (comma != std::string_view::npos && uri.substr(0, comma).ends_with(kBase64)) {
      payload = trim_ascii_blanks(uri.substr(comma + 1));
      size = picture_size(payload);
    }
    if (size) {
      InlineImage image;
      image.content_id = fmt::format("img{}.{}@tovrel", out.images.size() + 1, token);
      // For `data:image/png;base64,` the comma is at 21, so 21 - 7 - 5 = 9 characters from offset
      // 5 give `image/png`. The marker and the suffix cannot overlap, so the length never wraps
      // below zero.
      image.type = std::string(uri.substr(5, comma - kBase64.size() - 5));
      image.encoded = payload;
      image.size = *size;
      out.html += "cid:" + image.content_id;
      out.images.push_back(std::move(image));
    } else {
      out.html += uri;
    }
    // The closing quote stays in `rest` and is copied with the next stretch.
    rest.remove_prefix(close);
  }
  out.html += rest;
  return out;
}

std::string wrap_html_body(std::string_view html) {
  std::string out(kHead);
  out.reserve(kHead.size() + html.size() + 32);
  constexpr std::string_view kSig = R"(class="sig")";
  while (true) {
    const auto at = html.find(kSig);
    if (at == std::string_view::npos) break;
    out += html.substr(0, at);
    out += R"(class="sig mc-sig")";
    // The search resumes behind the replaced attribute, so a signature is tagged once.
    html.remove_prefix(at + kSig.size());
  }
  out += html;
  out += "</body></html>";
  return out;
}

}  // namespace tovrel::drafts
